#pragma once
// A text in the two languages every client of the mailbox speaks.

#include <string_view>

namespace mailbox {

enum class Language { english, chinese };

struct Words {
  std::string_view english;
  std::string_view chinese;

  constexpr std::string_view in(Language language) const {
    return language == Language::chinese ? chinese : english;
  }
};

}  // namespace mailbox
