#pragma once
// The mailbox's documents as the helper reads them: the shared codecs, refusals as the
// helper's codes.

#include <string_view>

#include "common/mailbox/mailbox_documents.h"
#include "helper/runtime/helper_failure.h"

namespace courier {

using mailbox::ConsumedTable;
using mailbox::encodeResponse;
using mailbox::encodeState;
using mailbox::kMaxConsumedEntries;
using mailbox::Request;

/// mailbox::decodeRequest; `code::invalidRequest` for anything it refuses.
HelperResult<Request> decodeRequest(std::string_view bytes);

/// mailbox::decodeState; `code::stateUnavailable` for anything it refuses.
HelperResult<ConsumedTable> decodeState(std::string_view bytes);

}  // namespace courier
