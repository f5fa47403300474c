#pragma once
// Ownership of a libplist node tree, for the agent description's writer and reader.

#include <plist/plist.h>

#include <memory>

namespace installation {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

}  // namespace installation
