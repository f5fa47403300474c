// state.json is the helper's own file, but it lies in a directory another program writes to:
// any bytes must load or be refused with state_unavailable, and what loads must survive
// being written and read back unchanged.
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
  auto state = courier::decodeState(bytes);
  if (!state) {
    if (state.error().code != courier::code::stateUnavailable) std::abort();
    return 0;
  }
  if (state->size() > courier::kMaxConsumedEntries) std::abort();
  for (const auto& [key, taken] : *state) {
    if (!common::isUuid(key) || key != common::lowercased(key) || !std::isfinite(taken)) {
      std::abort();
    }
  }
  auto again = courier::decodeState(courier::encodeState(*state));
  if (!again || *again != *state) std::abort();
  return 0;
}
