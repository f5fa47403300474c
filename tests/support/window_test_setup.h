#pragma once
// What every offscreen window test binary sets up before its QApplication: a QML warning of
// our own windows fails the test, and the pixels are the software renderer's on every machine.
// The object also carries the sanitizer build's suppressions for Qt's own leaks.

namespace testsupport {

/// Call first in main(), before the QApplication exists.
void setUpWindowTests();

}  // namespace testsupport
