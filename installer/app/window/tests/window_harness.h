#pragma once
// The real window and shell over a model built with the designated constructor and the
// model's fakes, in a temporary home, on the offscreen platform.

#include <QImage>
#include <QPoint>
#include <QQuickItem>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/app/tests/model_fixture.h"
#include "installer/app/window/installer_app.h"

#include <ostream>

/// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace windowtest {

using installer::InstallerFailure;
using installer::InstallerModel;
using installer::InstallerProxy;
using installer::LumoGaugeHelperInstallerApp;

/// What the machine looks like when the installer starts.
struct Scenario {
  bool installed = false;
  bool savedInstallation = false;  // a readable earlier installation (same proxy as the system)
  bool program = true;             // a signed-in official program was found
  InstallerProxy systemProxy;
  bool holdScript = false;  // the install script runs until releaseScript()
};

class WindowHarness {
 public:
  explicit WindowHarness(const Scenario& scenario);
  ~WindowHarness();

  /// Builds the window and shows it (which starts the automatic flow); waits until exposed.
  void show();
  /// Lets a held script run end (successfully, unless a stop was requested).
  void releaseScript();

  LumoGaugeHelperInstallerApp& app() { return *app_; }
  InstallerModel& model() { return app_->model(); }
  QQuickWindow& window() { return *app_->window(); }

  /// The object of the window (popups included) with that objectName; fails the test if none.
  QObject* object(const char* name);
  QQuickItem* item(const char* name);
  /// Effectively visible: the item and every ancestor shown (popups: open).
  bool shown(const char* name);
  bool enabled(const char* name);
  QString text(const char* name);
  /// The texts of the buttons shown in the button row, in their order.
  QStringList shownButtons();
  /// A real mouse click at the item's centre.
  void click(const char* name);
  /// Gives the item keyboard focus, then types `keys` into the window.
  void type(const char* name, const QString& keys);
  void pressKey(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  /// Gives the item keyboard focus as the Tab key would (so that it shows its focus ring).
  void focusByKeyboard(const char* name);
  /// The window as drawn now, after moving the pointer out of the way.
  QImage picture();

  const std::string& home() const { return home_.path(); }
  std::string program() const { return home_ / ".local/bin/claude"; }

  modeltest::FakeOperations operations;
  std::shared_ptr<modeltest::FakeLog> log = std::make_shared<modeltest::FakeLog>();
  std::shared_ptr<modeltest::FakePicker> picker = std::make_shared<modeltest::FakePicker>();

 private:
  std::unique_ptr<InstallerModel> makeModel(const Scenario& scenario);
  void settle();

  testsupport::TempDir home_{"lumo-window"};
  // The login check reads the home directory from HOME, as the installer's process does.
  QByteArray savedHome_ = qgetenv("HOME");
  modeltest::Gate scriptGate_;
  std::unique_ptr<LumoGaugeHelperInstallerApp> app_;
};

/// The window's states, from start-up to uninstalled, each reached through the real flow.
struct WindowState {
  const char* name;
  Scenario scenario;
  std::function<void(WindowHarness&)> afterStart;  // user actions after the window appeared
};
const std::vector<WindowState>& windowStates();
inline void PrintTo(const WindowState& state, std::ostream* out) {
  *out << state.name;
}

}  // namespace windowtest
