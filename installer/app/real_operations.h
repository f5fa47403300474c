#pragma once
// The side effects the convenience constructor wires into the model.

#include <string>

#include "installer/app/installer_model.h"

namespace installer {

/// Runs the install script of `bundle` through InstallerRunner::run with the runner's default
/// limit, on a worker thread; the outcome (a failure, or cancellation through the token) is
/// passed on unchanged and arrives on the awaiting thread.
RunOperation scriptRunOperation(std::string bundle);

/// InstalledAgent::check on a worker thread.
InstallationCheck installationCheck();

/// openMailbox, with its appMissing passed on as the failure.
Delivery mailboxDelivery();

}  // namespace installer
