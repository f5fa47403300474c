#pragma once
// What the mailbox directory holds.

#include <string_view>

namespace mailbox {

/// File names inside the mailbox directory.
namespace file {
inline constexpr std::string_view request = "request.json";
inline constexpr std::string_view response = "response.json";
inline constexpr std::string_view state = "state.json";
inline constexpr std::string_view lock = "daemon.lock";
inline constexpr std::string_view manifest = "manifest.json";
}  // namespace file

}  // namespace mailbox
