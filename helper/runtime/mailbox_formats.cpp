#include "helper/runtime/mailbox_formats.h"

namespace courier {

HelperResult<Request> decodeRequest(std::string_view bytes) {
  auto request = mailbox::decodeRequest(bytes);
  if (!request) return common::fail(failure(code::invalidRequest));
  return std::move(*request);
}

HelperResult<ConsumedTable> decodeState(std::string_view bytes) {
  auto state = mailbox::decodeState(bytes);
  if (!state) return common::fail(failure(code::stateUnavailable));
  return std::move(*state);
}

}  // namespace courier
