#pragma once
// The members of the mailbox's JSON documents, each spelled once: the request, the response and
// the helper's state, and the usage document a successful response carries. The usage
// document keeps the official program's own names for what it copies (its account, its usage
// cache and the windows and limits in it), so the probe reads those with the same words.

#include <string_view>

namespace mailbox::key {

// Every document of the mailbox.
inline constexpr std::string_view schemaVersion = "schemaVersion";

// request.json, response.json and state.json.
inline constexpr std::string_view requestId = "requestId";
inline constexpr std::string_view expectedAccountId = "expectedAccountId";
inline constexpr std::string_view requestedAtMs = "requestedAtMs";
inline constexpr std::string_view succeeded = "succeeded";
inline constexpr std::string_view result = "result";
inline constexpr std::string_view errorCode = "errorCode";
inline constexpr std::string_view consumed = "consumed";

// The usage document.
inline constexpr std::string_view source = "source";
inline constexpr std::string_view officialCli = "official_cli";  // source's one value
inline constexpr std::string_view completedAtMs = "completedAtMs";
inline constexpr std::string_view oauthAccount = "oauthAccount";
inline constexpr std::string_view accountUuid = "accountUuid";
inline constexpr std::string_view emailAddress = "emailAddress";
inline constexpr std::string_view cachedUsageUtilization = "cachedUsageUtilization";
inline constexpr std::string_view fetchedAtMs = "fetchedAtMs";

// Its utilization object: the windows (meter_kinds.h names them) and the limit entries.
inline constexpr std::string_view utilization = "utilization";
inline constexpr std::string_view resetsAt = "resets_at";
inline constexpr std::string_view limits = "limits";
inline constexpr std::string_view kind = "kind";
inline constexpr std::string_view percent = "percent";
inline constexpr std::string_view scope = "scope";
inline constexpr std::string_view model = "model";
inline constexpr std::string_view displayName = "display_name";
inline constexpr std::string_view modelId = "id";

}  // namespace mailbox::key
