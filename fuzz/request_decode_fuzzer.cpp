// request.json is written by another program: any bytes must decode or be refused with
// invalid_request, and an accepted request must satisfy every rule of the format.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/uuid.h"
#include "helper/runtime/helper_failure.h"
#include "helper/runtime/mailbox_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto request = courier::decodeRequest(bytes);
  if (!request) {
    if (request.error().code != courier::code::invalidRequest) std::abort();
    return 0;
  }
  if (!common::isUuid(request->id) || !std::isfinite(request->requestedAtMs)) std::abort();
  if (request->accountId && (request->accountId->empty() || request->accountId->size() > 512)) {
    std::abort();
  }
  return 0;
}
