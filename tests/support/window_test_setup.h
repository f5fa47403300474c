#pragma once
// What every offscreen window test binary sets up before its QApplication: a QML warning of
// our own windows fails the test, and the pixels are the software renderer's on every machine.
// The object also carries the sanitizer build's suppressions for Qt's own leaks.

namespace testsupport {

/// Call first in main(), before the QApplication exists: a desktop of the test's own. Qt's
/// configuration, data, cache and state go to a directory removed at exit (never the user's
/// ~/.config), GSettings to memory, no session bus is reached, and no style or platform theme
/// of the user's applies.
void isolateFromTheDesktop();

/// Call first in main(), before the QApplication exists; isolates from the desktop too.
void setUpWindowTests();

}  // namespace testsupport
