#include "helper/runtime/event_log.h"

#include <unistd.h>

#include <cerrno>

namespace courier {
namespace {

std::string isoTimestamp(std::time_t now) {
  std::tm utc{};
  if (::gmtime_r(&now, &utc) == nullptr) return "1970-01-01T00:00:00Z";
  char text[64];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

}  // namespace

std::string eventLine(std::time_t now, std::string_view event,
                      std::optional<std::string_view> requestId,
                      std::optional<std::string_view> code) {
  std::string line = "timestamp=" + isoTimestamp(now);
  line += " event=";
  line += event;
  if (requestId) {
    line += " request_id=";
    line += *requestId;
  }
  if (code) {
    line += " code=";
    line += *code;
  }
  line += '\n';
  return line;
}

void log(std::string_view event, std::optional<std::string_view> requestId,
         std::optional<std::string_view> code) {
  std::string line = eventLine(std::time(nullptr), event, requestId, code);
  // One write keeps the line whole in an O_APPEND log shared with a restarted instance. A full
  // disk or a closed descriptor must not stop the helper, so the result is otherwise ignored.
  while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace courier
