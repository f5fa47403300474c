#pragma once
// What a valid signature says about the code it covers, and the error type of this library.

#include <optional>
#include <string>

#include "common/result.h"

namespace codesign {

/// An error is a sentence for people (the tool prints it); callers that only need "valid or
/// not" ignore the text.
template <typename T>
using Result = common::Result<T, std::string>;

struct SigningInformation {
  std::string identifier;
  /// Present only when signed with a key; always the team that key proves.
  std::optional<std::string> teamIdentifier;
  friend bool operator==(const SigningInformation&, const SigningInformation&) = default;
};

}  // namespace codesign
