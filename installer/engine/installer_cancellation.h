#pragma once
// The one datum shared between a run's caller (whose stop request sets it) and the loop that
// watches the script (which polls it).

#include "common/cancellation.h"

namespace installer {

/// One per run. Set at most once and never reset; any thread.
using InstallerCancellation = common::CancellationFlag;

}  // namespace installer
