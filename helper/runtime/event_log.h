#pragma once
// The event log: one line per event on standard error, written in a single write.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace courier {

/// "timestamp=2026-03-01T08:15:30Z event=<event>[ request_id=<id>][ code=<code>]\n".
std::string eventLine(std::time_t now, std::string_view event,
                      std::optional<std::string_view> requestId = std::nullopt,
                      std::optional<std::string_view> code = std::nullopt);

/// Writes eventLine(now) to standard error; a failed write is ignored (the helper goes on).
void log(std::string_view event, std::optional<std::string_view> requestId = std::nullopt,
         std::optional<std::string_view> code = std::nullopt);

}  // namespace courier
