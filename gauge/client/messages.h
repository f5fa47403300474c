#pragma once
// What a failure means in words, in English or Chinese, for every client of the mailbox (the
// command line, the status line, the desktop application): the helper's codes are worded by
// the mailbox's failure-code table, the client's own conditions here.

#include <string>
#include <string_view>

#include "common/mailbox/failure_codes.h"
#include "common/mailbox/words.h"
#include "gauge/client/mailbox_client.h"

namespace gauge {

using mailbox::Language;

/// The text of the two that `language` reads.
inline std::string pick(Language language, std::string_view english, std::string_view chinese) {
  return std::string(language == Language::chinese ? chinese : english);
}

/// Chinese when the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty starts
/// with "zh"; English otherwise.
Language languageFromEnvironment();

/// The same rule over a locale name ("zh_CN.UTF-8", "C", "").
Language languageOfLocale(std::string_view locale);

/// A few words for the status line: "not signed in", "helper not running".
std::string shortReason(const ClientFailure& failure, Language language);

/// What happened and what to do, one or two sentences, without the code.
std::string failureMessage(const ClientFailure& failure, Language language);

/// True when `code` is one the helper is known to answer with (a response or reason code).
bool knownHelperCode(std::string_view code);

/// True when `failure` means an earlier reading is no longer the user's to see: the helper's
/// installation is gone, or claude serves no subscription account now (not signed in, or
/// signed in without rate limits). A view stops showing that reading, its account included.
bool supersedesReading(const ClientFailure& failure);

/// What the user can do about `failure`: the helper's code's remedy; a mailbox that is not
/// private is installed again; the client's other conditions, and codes of no row, are
/// waited out.
mailbox::Remedy remedyOf(const ClientFailure& failure);

}  // namespace gauge
