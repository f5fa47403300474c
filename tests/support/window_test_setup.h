#pragma once
// What every offscreen window test binary sets up before its QApplication: a QML warning of
// our own windows fails the test, and the pixels are the software renderer's on every machine.
// The object also carries the sanitizer build's suppressions for Qt's own leaks.

class QImage;
class QString;

namespace testsupport {

/// Call first in main(), before the QApplication exists: a desktop of the test's own. Qt's
/// configuration, data, cache and state go to a directory removed at exit (never the user's
/// ~/.config), GSettings to memory, no session bus is reached, and no style or platform theme
/// of the user's applies.
void isolateFromTheDesktop();

/// Call first in main(), before the QApplication exists; isolates from the desktop too.
void setUpWindowTests();

/// Writes `picture` as "<name>.png" to $LUMO_SCREENSHOT_DIR, else to the build tree's
/// "screenshots" directory (the README's pictures are taken from there); a null picture or a
/// failed write fails the test.
void saveScreenshot(const QImage& picture, const QString& name);

}  // namespace testsupport
