#pragma once
// The bundle's own integrity check: installer and helper validly signed, with the expected
// identifiers, by the same team.

#include <string>

#include "installer/engine/installer_failure.h"

namespace installer {

struct InstallerResources {
  /// `bundle` is the root directory of the running "lumoGauge Helper.app". invalidSignature on
  /// every problem. Blocking file reads.
  static Result<void> validate(const std::string& bundle);
};

}  // namespace installer
