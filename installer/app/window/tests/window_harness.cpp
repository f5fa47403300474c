#include "installer/app/window/tests/window_harness.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

namespace windowtest {
namespace {

// findChild searches only below the root, so the root's own name is compared first.
QObject* findNamed(QObject* root, const char* name) {
  if (root->objectName() == QLatin1String(name)) return root;
  return root->findChild<QObject*>(QString::fromLatin1(name));
}

}  // namespace

WindowHarness::WindowHarness(const Scenario& scenario) {
  qputenv("HOME", QByteArray::fromStdString(home()));
  testsupport::makeDirectories(home_ / ".local/bin");
  testsupport::writeFile(home_ / ".claude.json", R"({"oauthAccount":{"accountUuid":"account-1"}})");
  // Written even when the scenario has no program: makeModel then just passes no path to the
  // model.
  testsupport::writeFile(program(), "#!/bin/sh\nexit 0\n", 0755);
  if (scenario.holdScript) operations.runGate = &scriptGate_;
  auto model = makeModel(scenario);
  // The shared_ptr keeps the lambda copyable, which a captured unique_ptr would not. The model is
  // moved out on the first call, so a second call would return null.
  app_ = std::make_unique<LumoGaugeHelperInstallerApp>(
      *qGuiApp, [model = std::make_shared<std::unique_ptr<InstallerModel>>(std::move(model))] {
        return std::move(*model);
      });
}

WindowHarness::~WindowHarness() {
  // A held script must not keep the model's operation alive past the test.
  scriptGate_.open();
  // The model's services point back into this harness, so the application goes while the members
  // they use still exist.
  app_.reset();
  qputenv("HOME", savedHome_);
}

std::unique_ptr<InstallerModel> WindowHarness::makeModel(const Scenario& scenario) {
  std::optional<std::string> binary;
  if (scenario.program) binary = program();
  std::optional<installer::InstallerDiscovery::SavedInstallation> saved;
  if (scenario.savedInstallation) {
    saved = installer::InstallerDiscovery::SavedInstallation{program(), home(),
                                                             scenario.systemProxy.environment};
  }
  InstallerModel::Services services{
      [this](installer::InstallerAction action, installer::InstallerConfiguration configuration,
             installer::ProxyEnvironment environment, std::stop_token stop) {
        return operations.run(action, std::move(configuration), std::move(environment), stop);
      },
      [this](std::string mailbox) { return operations.deliver(std::move(mailbox)); },
      [this](std::string checkedHome, std::optional<std::string> recordedBinary) {
        return operations.check(std::move(checkedHome), std::move(recordedBinary));
      },
      log, picker};
  return std::make_unique<InstallerModel>(home(), binary, scenario.systemProxy, scenario.installed,
                                          saved, false, std::move(services));
}

void WindowHarness::show() {
  ASSERT_TRUE(app_->show({}));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->window()));
  // Keys, and so the quit shortcut, go to the active window.
  app_->window()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app_->window()));
  settle();
}

void WindowHarness::releaseScript() {
  scriptGate_.open();
  settle();
}

void WindowHarness::settle() {
  // Layouts and bindings update through posted events.
  QCoreApplication::processEvents();
  // The first pass can post further events; this delivers them, and the last pass handles what
  // follows. None of it waits for time to pass, so an animation may still be midway afterwards.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

QObject* WindowHarness::object(const char* name) {
  QObject* found = findNamed(app_->window(), name);
  // A missing name fails the test but doesn't stop it, so callers must handle the null.
  EXPECT_NE(found, nullptr) << "no object named " << name;
  return found;
}

QQuickItem* WindowHarness::item(const char* name) {
  QObject* found = object(name);
  if (auto* asItem = qobject_cast<QQuickItem*>(found)) return asItem;
  // A popup: its visual item.
  return found ? found->property("contentItem").value<QQuickItem*>() : nullptr;
}

bool WindowHarness::shown(const char* name) {
  QObject* found = object(name);
  if (!found) return false;
  if (auto* asItem = qobject_cast<QQuickItem*>(found)) return asItem->isVisible();
  // A popup is no QQuickItem and reports through its own property; an object without that property
  // counts as not shown.
  return found->property("opened").toBool();
}

bool WindowHarness::enabled(const char* name) {
  QQuickItem* found = item(name);
  // isEnabled takes the parents into account, so a button in a disabled row counts as disabled
  // too.
  return found && found->isEnabled();
}

QString WindowHarness::text(const char* name) {
  QObject* found = object(name);
  return found ? found->property("text").toString() : QString();
}

QStringList WindowHarness::shownButtons() {
  QStringList texts;
  QQuickItem* row = item("buttons");
  if (!row) return texts;
  // Only direct children of the row are read, and hidden ones are left out.
  for (QQuickItem* button : row->childItems()) {
    if (button->isVisible()) texts << button->property("text").toString();
  }
  return texts;
}

void WindowHarness::click(const char* name) {
  QQuickItem* target = item(name);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(target->isVisible()) << name << " is not shown";
  // The click needs window coordinates: a 100 by 40 button whose corner is at (20, 10) is clicked
  // at (70, 30).
  const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  QTest::mouseClick(app_->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle();
}

void WindowHarness::type(const char* name, const QString& keys) {
  QQuickItem* target = item(name);
  ASSERT_NE(target, nullptr);
  target->forceActiveFocus();
  // QTest has no keyClicks for a QWindow.
  for (const QChar character : keys) QTest::keyClick(app_->window(), character.toLatin1());
  settle();
}

void WindowHarness::pressKey(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QQuickItem* target = item(name);
  ASSERT_NE(target, nullptr);
  target->forceActiveFocus();
  QTest::keyClick(app_->window(), key, modifiers);
  settle();
}

void WindowHarness::focusByKeyboard(const char* name) {
  QQuickItem* target = item(name);
  ASSERT_NE(target, nullptr);
  // The Tab reason is what makes Qt Quick Controls show the focus as coming from the keyboard; a
  // plain forceActiveFocus() would not.
  target->forceActiveFocus(Qt::TabFocusReason);
  settle();
}

QImage WindowHarness::picture() {
  // Moves the pointer to the window's corner, so that the last clicked item isn't drawn as
  // hovered.
  QTest::mouseMove(app_->window(), QPoint(1, 1));
  settle();
  return app_->window()->grabWindow();
}

const std::vector<WindowState>& windowStates() {
  static const std::vector<WindowState> states = {
      {"startup_installing", {.installed = false, .holdScript = true}, {}},
      {"installed_returned", {.installed = true, .savedInstallation = true}, {}},
      {"failure_not_installed", {.installed = false, .program = false}, {}},
      {"failure_installed", {.installed = true, .savedInstallation = false}, {}},
      {"busy_reinstalling",
       {.installed = true, .savedInstallation = true, .holdScript = true},
       [](WindowHarness& window) {
         // With a saved installation the start runs no script, so the gate holds only the
         // reinstall clicked here.
         window.click("settingsButton");
         window.click("reinstallButton");
       }},
      {"busy_uninstalling",
       {.installed = true, .savedInstallation = true, .holdScript = true},
       [](WindowHarness& window) {
         window.click("uninstallButton");
         window.click("confirmUninstallButton");
       }},
      {"uninstalled",
       {.installed = true, .savedInstallation = true},
       [](WindowHarness& window) {
         // The same clicks as for busy_uninstalling, but with no gate set the operation isn't
         // held.
         window.click("uninstallButton");
         window.click("confirmUninstallButton");
       }},
  };
  return states;
}

}  // namespace windowtest
