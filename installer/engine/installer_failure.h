#pragma once
// The closed set of user-facing installer failures, each with its fixed Chinese message.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "common/cancellation.h"
#include "common/result.h"

namespace installer {

/// Cases in their fixed order (the order is part of the contract).
enum class InstallerFailure {
  cliMissing,
  configMissing,
  signInMissing,
  invalidProxy,
  automaticProxy,
  filesMissing,
  invalidSignature,
  installFailed,
  uninstallFailed,
  appMissing,
};

/// The case name for logging: "cliMissing", ..., "appMissing".
std::string_view caseName(InstallerFailure failure);

/// The Simplified Chinese message, untranslated.
std::string_view chineseMessage(InstallerFailure failure);

/// The message through the installed localization lookup (default: the Chinese text itself).
std::string errorDescription(InstallerFailure failure);

/// A translation lookup keyed by the Chinese text; it returns the text to show. The
/// application installs one at start-up (before any other thread exists); the default
/// returns the key.
using Localizer = std::function<std::string(std::string_view chinese)>;
void setLocalizer(Localizer localizer);
std::string localize(std::string_view chinese);

/// What an engine operation can end with besides success: one of the failures, or the
/// cancellation error passed through unchanged.
using EngineError = std::variant<InstallerFailure, common::Cancelled>;

template <typename T>
using Result = common::Result<T, InstallerFailure>;

}  // namespace installer
