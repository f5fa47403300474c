/*
 * Parses the helper's command line in two steps. The first loop sorts the arguments into flags and
 * raw option values and refuses unknown or repeated ones; the second part checks the values as
 * paths, mode by mode, and fills Options. daemonArguments goes the other way and writes the paths
 * back as arguments. The set and the map are keyed by views of the constants below, not of the
 * caller's strings.
 */
#include "helper/runtime/options.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

#include "common/paths.h"

namespace courier {
namespace {

constexpr std::string_view kOnce = "--once";
constexpr std::string_view kPrepare = "--prepare-installation";
constexpr std::string_view kMailbox = "--mailbox";
constexpr std::string_view kClaudeBin = "--claude-bin";
constexpr std::string_view kConfigFile = "--config-file";
constexpr std::string_view kProfileDirectory = "--profile-directory";
constexpr std::string_view kLaunchAgentPlist = "--launch-agent-plist";
constexpr std::string_view kHelperExecutable = "--helper-executable";
constexpr std::string_view kLogDirectory = "--log-directory";

constexpr std::array<std::string_view, 7> kValueOptions = {
    kMailbox,          kClaudeBin,        kConfigFile,  kProfileDirectory,
    kLaunchAgentPlist, kHelperExecutable, kLogDirectory};
// A subset of kValueOptions: these three are required with --prepare-installation and refused
// without it.
constexpr std::array<std::string_view, 3> kPreparationOptions = {kLaunchAgentPlist,
                                                                 kHelperExecutable, kLogDirectory};

using Values = std::map<std::string_view, std::string>;

bool isValueOption(std::string_view argument) {
  return std::find(kValueOptions.begin(), kValueOptions.end(), argument) != kValueOptions.end();
}

// Absolute, free of NUL, standardized lexically; existence is checked where it is used.
std::optional<std::string> path(const Values& values, std::string_view option) {
  auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  const std::string& value = found->second;
  // An empty value fails the first test. A NUL is refused because C path functions would stop at
  // it and use a shorter path than the one checked.
  if (!value.starts_with('/') || value.find('\0') != std::string::npos) return std::nullopt;
  return common::standardizePath(value);
}

}  // namespace

HelperResult<Options> Options::parse(const std::vector<std::string>& arguments) {
  auto invalid = [] { return common::fail(failure(code::invalidArguments)); };
  Values values;
  std::set<std::string_view> flags;
  for (std::size_t i = 0; i < arguments.size();) {
    std::string_view argument = arguments[i];
    if (argument == kOnce || argument == kPrepare) {
      // insert reports whether the flag is new, so a second --once is refused rather than ignored.
      if (!flags.insert(argument == kOnce ? kOnce : kPrepare).second) return invalid();
      i += 1;
      continue;
    }
    // Catches both an unknown argument and a value option in last place, which has no value to
    // take.
    if (!isValueOption(argument) || i + 1 >= arguments.size()) return invalid();
    auto option = *std::find(kValueOptions.begin(), kValueOptions.end(), argument);
    // The value is taken verbatim, even when it looks like an option.
    if (!values.emplace(option, arguments[i + 1]).second) return invalid();
    // Steps over the value too. With "--mailbox --once", "--once" becomes the mailbox value and
    // sets no flag; path() then refuses it, as it does not begin with a slash.
    i += 2;
  }

  Options options;
  if (flags.contains(kPrepare)) {
    Preparation preparation;
    for (auto [option, field] : {std::pair{kLaunchAgentPlist, &preparation.plist},
                                 std::pair{kHelperExecutable, &preparation.executable},
                                 std::pair{kLogDirectory, &preparation.logs}}) {
      auto value = path(values, option);
      if (!value) return invalid();
      *field = std::move(*value);
    }
    // The two modes exclude each other: --once belongs to the daemon loop, which preparation does
    // not enter.
    if (flags.contains(kOnce)) return invalid();
    options.preparation = std::move(preparation);
  } else if (std::any_of(kPreparationOptions.begin(), kPreparationOptions.end(),
                         [&](std::string_view option) { return values.contains(option); })) {
    return invalid();
  }

  // These three are required in both modes, since preparation also writes them into the agent's
  // arguments.
  for (auto [option, field] :
       {std::pair{kMailbox, &options.mailbox}, std::pair{kClaudeBin, &options.binary},
        std::pair{kConfigFile, &options.config}}) {
    auto value = path(values, option);
    if (!value) return invalid();
    *field = std::move(*value);
  }
  // path() returns the same empty result for a missing option and for a bad path, so presence is
  // asked first: missing is fine, bad is an error.
  if (values.contains(kProfileDirectory)) {
    auto value = path(values, kProfileDirectory);
    if (!value) return invalid();
    options.profileDirectory = std::move(*value);
  }
  options.once = flags.contains(kOnce);
  return options;
}

// Expects the fields as parse filled them; nothing is checked again here.
std::vector<std::string> Options::daemonArguments() const {
  std::vector<std::string> arguments = {std::string(kMailbox),    mailbox,
                                        std::string(kClaudeBin),  binary,
                                        std::string(kConfigFile), config};
  if (profileDirectory) {
    arguments.emplace_back(kProfileDirectory);
    arguments.push_back(*profileDirectory);
  }
  return arguments;
}

}  // namespace courier
