#pragma once
// The cancellation error: a run stopped because its caller asked it to. It is its own type so
// that no caller can mistake it for one of the system's failure codes.

namespace common {

struct Cancelled {
  friend bool operator==(Cancelled, Cancelled) { return true; }
};

}  // namespace common
