#pragma once
// Where the running installer's application bundle is.

#include <string>

namespace installer {

/// The bundle root of the running executable ("<bundle>/Contents/MacOS/<executable>", found
/// through /proc/self/exe). "/" when the link cannot be read, which fails the bundle checks.
std::string runningBundle();

}  // namespace installer
