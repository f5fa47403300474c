// The window over the real model in each of its states: rows, buttons, texts, enabled states,
// the proxy picker and the clicks that reach the model.

#include <QQuickWindow>
#include <QRegularExpression>
#include <QTranslator>

#include <QTest>

#include <cstdlib>
#include <map>
#include <set>

#include "installer/app/localization.h"
#include "installer/app/window/tests/window_harness.h"
#include "installer/engine/installer_failure.h"
#include "tests/support/case_name.h"

namespace windowtest {
namespace {

using installer::InstallerAction;

// Decodes a literal as UTF-8, since the expected texts are Chinese. fromLatin1, used further down
// for plain object names, would turn each byte into a character of its own and no comparison would
// match.
QString q(const char* text) {
  return QString::fromUtf8(text);
}

// The rows that come and go with the state. The state test walks this list, so a row name used in
// a case but absent here would never be looked up by that loop.
const char* const kConditionalRows[] = {"settings", "progress", "result", "failure"};

// What a state must look like. How to reach it is kept apart, in the windowStates() entry of the
// same name.
struct Case {
  const char* name;  // a name of windowStates()
  std::set<std::string> rows;
  // Compared as a whole list, so a wrong order fails just like a missing or extra label.
  QStringList buttons;
  // One flag for the whole "buttons" item; single buttons are not looked at in this table.
  bool buttonsEnabled;
  const char* status;  // the status shown, empty for none
  // When set, the failure text must be this failure's description. When empty the text is not
  // compared, but the row must still be hidden because `rows` does not name it.
  std::optional<InstallerFailure> failure;
  // Exact height. In the table it follows the settings row: 650 with it, 350 without.
  int height;
};

// GoogleTest finds this overload by argument type and prints the state's name in failure messages
// instead of the bytes of the struct.
void PrintTo(const Case& row, std::ostream* out) {
  *out << row.name;
}

// Read a row as a complete claim: "failure_installed" lists settings and failure, so progress,
// result and the ready icon must all be hidden, the status is skipped, and the window is 650 high.
const Case kCases[] = {
    {"startup_installing", {"progress"}, {q("退出")}, false, "正在安装刷新助手…", {}, 350},
    {"installed_returned",
     {"result"},
     {q("返回 lumoGauge"), q("设置…"), q("卸载助手…")},
     true,
     "助手已就绪。你可以关闭此窗口。",
     {},
     350},
    {"failure_not_installed",
     {"settings", "failure"},
     {q("安装并连接"), q("退出")},
     true,
     "",
     InstallerFailure::cliMissing,
     650},
    {"failure_installed",
     {"settings", "failure"},
     {q("返回 lumoGauge"), q("重新安装"), q("卸载助手…")},
     true,
     "",
     InstallerFailure::installFailed,
     650},
    {"busy_reinstalling",
     {"settings", "progress"},
     {q("返回 lumoGauge"), q("重新安装"), q("卸载助手…")},
     false,
     "正在安装刷新助手…",
     {},
     650},
    {"busy_uninstalling",
     {"progress"},
     {q("返回 lumoGauge"), q("设置…"), q("卸载助手…")},
     false,
     "正在卸载刷新助手…",
     {},
     350},
    {"uninstalled",
     {"settings", "result"},
     {q("安装并连接"), q("退出")},
     true,
     "刷新助手已卸载。Claude Code 和登录状态保持不变。",
     {},
     650},
};

// Linear search by name. An unknown name throws, which GoogleTest reports as a failure, so a
// misspelt case cannot pass unnoticed. The result refers into the list that windowStates() gives,
// so that list has to outlive the call.
const WindowState& stateNamed(const std::string& name) {
  for (const auto& state : windowStates()) {
    if (name == state.name) return state;
  }
  throw std::logic_error("no window state " + name);
}

class WindowStateTest : public ::testing::TestWithParam<Case> {};

TEST_P(WindowStateTest, ShowsTheRowsAndButtonsOfTheState) {
  const Case& expected = GetParam();
  const WindowState& state = stateNamed(expected.name);
  WindowHarness window(state.scenario);
  window.show();
  // States that the start alone reaches have no further step. The others act on the window after
  // it is shown, so this has to follow show().
  if (state.afterStart) state.afterStart(window);

  EXPECT_TRUE(window.shown("headerIcon"));
  EXPECT_EQ(window.text("title"), "lumoGauge Helper");
  EXPECT_EQ(window.text("subtitle"), q("让 Claude 额度自动保持最新"));
  EXPECT_EQ(
      window.text("explanation"),
      q("打开助手后会自动安装并返回 lumoGauge。遇到问题时，可在这里调整 Claude Code 和网络设置。"));
  // Checks both directions: a row outside the expected set counts 0 and must be hidden, one inside
  // counts 1 and must be visible.
  for (const char* row : kConditionalRows) {
    EXPECT_EQ(window.shown(row), expected.rows.count(row) == 1) << row;
  }
  EXPECT_EQ(window.shownButtons(), expected.buttons);
  EXPECT_EQ(window.enabled("buttons"), expected.buttonsEnabled);

  // The status has one label for a running operation and another for a finished one. The model
  // decides which to read, so "busy_uninstalling" reads runningStatus and "uninstalled" reads
  // resultStatus.
  const char* statusLabel = window.model().busy() ? "runningStatus" : "resultStatus";
  if (*expected.status != '\0') {
    EXPECT_TRUE(window.shown(statusLabel));
    EXPECT_EQ(window.text(statusLabel), q(expected.status));
  }
  EXPECT_EQ(window.shown("readyIcon"), expected.rows.count("result") == 1);
  // The expected text comes from errorDescription(), so this test checks that the window passes
  // the description on, not how it is worded.
  if (expected.failure) {
    EXPECT_EQ(window.text("failure"),
              QString::fromStdString(installer::errorDescription(*expected.failure)));
  }
  EXPECT_EQ(window.window().width(), 620);
  EXPECT_EQ(window.window().height(), expected.height);
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(window.window().minimumSize(), window.window().maximumSize());
  EXPECT_EQ(window.window().title(), "lumoGauge Helper");
}

INSTANTIATE_TEST_SUITE_P(States, WindowStateTest, ::testing::ValuesIn(kCases),
                         testsupport::CaseName());

// With no program found, the program row swaps its path for a notice, while the login directory
// still shows the temporary home as its default.
TEST(WindowSettings, PathRowsShowThePathsOrTheMissingProgram) {
  WindowHarness window({.installed = false, .program = false});
  window.show();
  ASSERT_TRUE(window.shown("settings"));

  auto* program = window.object("programRow");
  auto* profile = window.object("profileRow");
  EXPECT_EQ(program->property("title").toString(), q("官方 Claude Code 程序"));
  EXPECT_EQ(profile->property("title").toString(), q("Claude 登录目录"));
  // Both rows contain children with the same object names, so the search starts at the row. A
  // search from the window could not tell the two apart.
  auto child = [](QObject* row, const char* name) {
    return row->findChild<QQuickItem*>(QString::fromLatin1(name));
  };
  EXPECT_TRUE(child(program, "pathMissing")->isVisible());
  EXPECT_FALSE(child(program, "pathValue")->isVisible());
  EXPECT_EQ(child(program, "pathMissing")->property("text").toString(),
            q("未找到，请选择程序文件。"));
  EXPECT_TRUE(child(profile, "pathValue")->isVisible());
  EXPECT_EQ(child(profile, "pathValue")->property("text").toString(),
            QString::fromStdString(window.home()));
  EXPECT_EQ(window.text("credentialsNote"),
            q("请先安装并登录官方 Claude Code。官方程序负责自己的登录凭据，助手不会读取或保存 "
              "Claude 凭据。"));
}

TEST(WindowSettings, ChooseButtonsOpenTheirPickers) {
  WindowHarness window({.installed = false, .program = false});
  window.show();
  auto* program = window.object("programRow")->findChild<QQuickItem*>("chooseButton");
  auto* profile = window.object("profileRow")->findChild<QQuickItem*>("chooseButton");
  EXPECT_EQ(program->property("text").toString(), q("选择…"));

  // The two buttons share one object name and the harness clicks by name. Renaming them first
  // makes each click land on the intended one.
  program->setObjectName("programChoose");
  profile->setObjectName("profileChoose");
  window.click("programChoose");
  window.click("profileChoose");
  // The requests keep the order of the clicks: index 0 is the program, a file, and index 1 the
  // login directory.
  ASSERT_EQ(window.picker->requests.size(), 2u);
  EXPECT_FALSE(window.picker->requests[0].chooseDirectories);
  EXPECT_TRUE(window.picker->requests[1].chooseDirectories);
}

TEST(WindowBusy, EverythingWaits) {
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  window.model().setShowSettings(true);  // the settings may be open while an install runs
  window.model().setProxyMode(installer::InstallerProxyMode::manual);
  ASSERT_TRUE(window.model().busy());

  for (const char* row : {"programRow", "profileRow"}) {
    auto* choose = window.object(row)->findChild<QQuickItem*>("chooseButton");
    EXPECT_FALSE(choose->isEnabled()) << row;
    choose->setObjectName(QString::fromLatin1(row) + "Choose");
  }
  window.click("programRowChoose");
  window.click("quitButton");
  EXPECT_TRUE(window.picker->requests.empty());
  EXPECT_TRUE(window.window().isVisible());

  // The proxy the running install settled must not change under it.
  EXPECT_FALSE(window.enabled("proxyPicker"));
  window.pressKey("proxyPicker", Qt::Key_Down);
  EXPECT_EQ(window.model().proxyMode(), installer::InstallerProxyMode::manual);
  EXPECT_FALSE(window.enabled("manualProxyField"));
  window.type("manualProxyField", "http://127.0.0.1:1080");
  EXPECT_EQ(window.model().manualProxy(), "");

  window.releaseScript();
  EXPECT_TRUE(window.enabled("proxyPicker"));
  EXPECT_TRUE(window.enabled("manualProxyField"));
}

// --- How the buttons look: disabled while busy, and focused ---

/// A button as drawn: its face beside the text, and the text's own colour (the pixel of the
/// label that differs most from the face).
struct Drawn {
  QColor face;
  QColor text;
};

// Sum of the channel differences, from 0 for equal colours to 765 for black against white; alpha
// is ignored. For example (200, 40, 40) against (120, 120, 120) gives 80 + 80 + 80 = 240.
int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

// Reads both colours of a button from a picture of the window. Scene coordinates serve directly as
// pixel positions, so the picture must have one pixel per scene unit.
Drawn drawn(WindowHarness& window, const QImage& picture, const char* name) {
  QQuickItem* button = window.item(name);
  // A function that returns a value cannot use ASSERT_NE, which returns void; the expectation
  // records the failure and the early return avoids the null item.
  EXPECT_NE(button, nullptr);
  if (!button) return {};
  auto* label = button->property("contentItem").value<QQuickItem*>();
  const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
  const QRectF textArea = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
  Drawn result;
  // Six pixels in from the left edge at mid height: inside the button, yet left of its label.
  result.face = picture.pixelColor(QPoint(int(area.left()) + 6, int(area.center().y())));
  // Starting at the face colour gives distance 0, so the first differing pixel replaces it.
  // Smoothed glyph edges blend towards the face, so the furthest pixel is the closest to the true
  // text colour. A label that draws nothing leaves both colours equal.
  result.text = result.face;
  for (int y = int(textArea.top()); y < int(textArea.bottom()); ++y) {
    for (int x = int(textArea.left()); x < int(textArea.right()); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (distance(pixel, result.face) > distance(result.text, result.face)) result.text = pixel;
    }
  }
  return result;
}

TEST(WindowBusy, EveryButtonStyleLooksDisabled) {
  WindowHarness window({.installed = true, .savedInstallation = true, .holdScript = true});
  window.show();
  // The reinstall button is shown only with the settings open, so they are opened before the first
  // picture.
  window.click("settingsButton");
  // One button of each look: prominent, plain and destructive.
  const char* const buttons[] = {"returnButton", "reinstallButton", "uninstallButton"};
  // The idle colours have to be taken before the reinstall click, which disables all three buttons
  // at once.
  const QImage idle = window.picture();
  std::map<std::string, Drawn> before;
  for (const char* name : buttons) {
    EXPECT_TRUE(window.enabled(name)) << name;
    before[name] = drawn(window, idle, name);
  }
  // The destructive label starts out clearly red. Without this, the grey check below could hold
  // for a label that never changed its hue.
  EXPECT_GT(before["uninstallButton"].text.red(), before["uninstallButton"].text.green() + 80);

  window.click("reinstallButton");
  ASSERT_TRUE(window.model().busy());
  const QImage busy = window.picture();
  for (const char* name : buttons) {
    EXPECT_FALSE(window.enabled(name)) << name;
    const Drawn after = drawn(window, busy, name);
    // The text has to change by more than 100 of 765, a visible difference; the face, which may
    // change more subtly, by more than 30.
    EXPECT_GT(distance(after.text, before[name].text), 100) << name;
    EXPECT_GT(distance(after.face, before[name].face), 30) << name;
    // Disabled text is grey, whatever the look.
    EXPECT_LT(std::abs(after.text.red() - after.text.blue()), 16) << name;
  }
}

TEST(WindowBusy, HoverChangesOnlyAnEnabledButton) {
  WindowHarness window({.installed = true, .savedInstallation = true, .holdScript = true});
  window.show();
  // Moves the pointer onto or off the button, then samples the same face pixel each time. Since
  // every call places the pointer itself, the two calls inside one expectation may run in either
  // order.
  auto faceUnderPointer = [&](const char* name, bool hovered) {
    QQuickItem* button = window.item(name);
    const QPointF corner = button->mapToScene(QPointF(6, button->height() / 2));
    // Hovering aims at the middle of the top edge, away from the sampled pixel; otherwise the
    // pointer goes to the window's corner, at (1, 1).
    QTest::mouseMove(
        &window.window(),
        hovered ? button->mapToScene(QPointF(button->width() / 2, 2)).toPoint() : QPoint(1, 1));
    // Lets the window handle the pointer move before it is grabbed.
    QCoreApplication::processEvents();
    return window.window().grabWindow().pixelColor(corner.toPoint());
  };
  EXPECT_NE(faceUnderPointer("settingsButton", true), faceUnderPointer("settingsButton", false));
  EXPECT_NE(faceUnderPointer("returnButton", true), faceUnderPointer("returnButton", false));

  window.click("settingsButton");
  window.click("reinstallButton");
  ASSERT_TRUE(window.model().busy());
  // While busy the same two samples must be equal: a disabled button gives no sign that it could
  // be pressed.
  EXPECT_EQ(faceUnderPointer("reinstallButton", true), faceUnderPointer("reinstallButton", false));
  EXPECT_EQ(faceUnderPointer("returnButton", true), faceUnderPointer("returnButton", false));
}

TEST(WindowKeyboard, FocusedButtonsShowARing) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  for (const char* name : {"returnButton", "settingsButton", "uninstallButton"}) {
    QQuickItem* button = window.item(name);
    // Just outside the face, where only the ring draws.
    const QPoint beside = button->mapToScene(QPointF(-2, button->height() / 2)).toPoint();
    // The sample without focus comes first. Taken after focusByKeyboard() it would already contain
    // the ring, and the distance would be 0.
    const QColor unfocused = window.picture().pixelColor(beside);
    window.focusByKeyboard(name);
    const QColor focused = window.picture().pixelColor(beside);
    EXPECT_GT(distance(focused, unfocused), 100) << name;
  }
}

// The picker and the address field draw their own focus frame (the style's).
TEST(WindowKeyboard, FocusedFieldsShowTheirFrame) {
  WindowHarness window({.installed = false, .program = false});
  window.show();
  // The address field is shown only in manual mode, so the mode is set before the loop reaches it.
  window.model().setProxyMode(installer::InstallerProxyMode::manual);
  for (const char* name : {"proxyPicker", "manualProxyField", "chooseButton"}) {
    QQuickItem* control = window.item(name);
    // Three extra pixels on every side catch a frame drawn outside the control. A control of 200
    // by 30 at (100, 50) is compared as 206 by 36 at (97, 47).
    const QRect area =
        control->mapRectToScene(QRectF(-3, -3, control->width() + 6, control->height() + 6))
            .toRect();
    const QImage unfocused = window.picture().copy(area);
    window.focusByKeyboard(name);
    const QImage focused = window.picture().copy(area);
    EXPECT_NE(focused, unfocused) << name;
    // Takes the focus away again, so that the next control's first picture does not include this
    // one's frame.
    window.item("explanation")->forceActiveFocus();
  }
}

TEST(WindowKeyboard, ReturnAndEnterPressTheFocusedButton) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  // The start of an installed helper already returns to lumoGauge once; the counts below build on
  // this 1.
  ASSERT_EQ(window.operations.deliveries.size(), 1u);

  window.pressKey("settingsButton", Qt::Key_Return);
  EXPECT_TRUE(window.model().showSettings());
  // Qt reports the numeric keypad's Enter as a key of its own, so it is tested besides Return.
  window.pressKey("returnButton", Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(window.operations.deliveries.size(), 2u);

  // Return on the plain button is its own, not the default button's.
  window.model().setShowSettings(true);
  window.pressKey("reinstallButton", Qt::Key_Return);
  EXPECT_EQ(window.operations.runs.size(), 1u);
  EXPECT_EQ(window.operations.deliveries.size(), 3u);  // the reinstall's return

  window.pressKey("uninstallButton", Qt::Key_Return);
  ASSERT_TRUE(window.shown("uninstallDialog"));
  // Escape has to win over the focused button: the dialog closes, the model's question is
  // withdrawn, and the run count stays at the 1 from the reinstall.
  window.pressKey("cancelUninstallButton", Qt::Key_Escape);
  EXPECT_FALSE(window.shown("uninstallDialog"));
  EXPECT_FALSE(window.model().confirmUninstall());
  EXPECT_EQ(window.operations.runs.size(), 1u);

  window.pressKey("uninstallButton", Qt::Key_Return);
  window.pressKey("confirmUninstallButton", Qt::Key_Return);
  ASSERT_EQ(window.operations.runs.size(), 2u);
  EXPECT_EQ(window.operations.runs[1].action, InstallerAction::uninstall);
}

TEST(WindowKeyboard, ReturnInTheAddressFieldPressesTheDefaultButton) {
  WindowHarness window(
      {.installed = false, .systemProxy = {{}, true}});  // an automatic proxy: the start stops
  window.show();
  ASSERT_TRUE(window.shown("installButton"));
  ASSERT_TRUE(window.operations.runs.empty());
  // One step down selects manual mode, which brings up the address field typed into next.
  window.pressKey("proxyPicker", Qt::Key_Down);
  window.type("manualProxyField", "http://127.0.0.1:1080");
  window.pressKey("manualProxyField", Qt::Key_Return);
  ASSERT_EQ(window.operations.runs.size(), 1u);
  // The one typed address is passed to the script under both variables, for HTTP and for HTTPS.
  EXPECT_EQ(window.operations.runs[0].environment,
            (installer::ProxyEnvironment{{"HTTP_PROXY", "http://127.0.0.1:1080"},
                                         {"HTTPS_PROXY", "http://127.0.0.1:1080"}}));
}

// Return chooses in the open proxy list; it does not reach the default button.
TEST(WindowKeyboard, ReturnInTheOpenProxyListChoosesAMode) {
  WindowHarness window({.installed = false, .systemProxy = {{}, true}});
  window.show();
  ASSERT_TRUE(window.shown("installButton"));
  window.pressKey("proxyPicker", Qt::Key_Space);
  // The list must really be open. On the closed picker the Down keys change the mode directly, so
  // the test would reach "direct" without ever using the list.
  ASSERT_TRUE(window.object("proxyPicker")
                  ->property("popup")
                  .value<QObject*>()
                  ->property("opened")
                  .toBool());
  // Sent to the window instead of a named control, so the keys go to whatever has the focus. Two
  // steps lead from system over manual to direct.
  QTest::keyClick(&window.window(), Qt::Key_Down);
  QTest::keyClick(&window.window(), Qt::Key_Down);
  QTest::keyClick(&window.window(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.model().proxyModeText(), "direct");
  EXPECT_TRUE(window.operations.runs.empty());
}

// The rows above the buttons change while an operation runs and ends; the buttons stay put.
TEST(WindowLayout, ButtonsKeepTheirPlaceWhateverTheRowsAbove) {
  WindowHarness window({.installed = true, .savedInstallation = true, .holdScript = true});
  window.show();
  // Both helpers measure anew on each call, because the layout moves between the checks.
  auto buttonTop = [&] { return window.item("returnButton")->mapToScene(QPointF(0, 0)).y(); };
  auto statusHeight = [&] { return window.item("result")->height(); };
  const qreal ready = buttonTop();
  const qreal readyHeight = statusHeight();

  // A failed return puts a failure row above the buttons. Since a failure also opens the settings,
  // they are closed before comparing with the first position.
  window.operations.deliveryResult = modeltest::failed(InstallerFailure::appMissing);
  window.click("returnButton");
  ASSERT_TRUE(window.shown("failure"));
  window.model().setShowSettings(false);
  EXPECT_EQ(buttonTop(), ready);

  // Back to success, because the reinstall ends with a return of its own, which would otherwise
  // fail again.
  window.operations.deliveryResult = {};
  window.click("settingsButton");
  // The window is taller with the settings open, so the busy state needs this second reference
  // instead of `ready`.
  const qreal withSettings = buttonTop();
  window.click("reinstallButton");
  ASSERT_TRUE(window.model().busy());
  EXPECT_EQ(buttonTop(), withSettings);
  // The progress row takes the place of the result row; equal heights are what keeps the buttons
  // from jumping.
  EXPECT_EQ(window.item("progress")->height(), readyHeight);
  // Once the script and the return succeed the settings are closed again, so the first position
  // applies.
  window.releaseScript();
  EXPECT_EQ(buttonTop(), ready);
}

// --- The English translation covers every text the window shows ---

void collectShownTexts(QQuickItem* item, QStringList& texts) {
  // Walks the visual tree depth first. A hidden item ends its branch, so text in rows that the
  // state does not show is not collected.
  if (!item->isVisible()) return;
  for (const char* property : {"text", "displayText", "placeholderText", "title"}) {
    // An item without the property yields an invalid variant, which cannot convert and is skipped,
    // so one list of names serves all kinds of items.
    const QVariant value = item->property(property);
    if (value.canConvert<QString>() && !value.toString().isEmpty()) texts << value.toString();
  }
  for (QQuickItem* child : item->childItems()) collectShownTexts(child, texts);
}

TEST(WindowEnglish, EveryShownTextHasItsEnglishEntry) {
  ASSERT_TRUE(
      installer::installLocalization(*qApp, QLocale(QLocale::English, QLocale::UnitedStates)));
  // The source texts are Chinese, so a Han character left on screen means that a text has no
  // English entry.
  const QRegularExpression chinese("\\p{Han}");
  auto check = [&](WindowHarness& window, const std::string& where) {
    QStringList texts;
    collectShownTexts(window.window().contentItem(), texts);
    // Guards against an empty pass: with no texts collected, the loop below would check nothing
    // and succeed.
    EXPECT_GT(texts.size(), 5) << where;
    for (const QString& text : texts) {
      EXPECT_FALSE(text.contains(chinese)) << where << ": " << text.toStdString();
    }
  };
  for (const auto& state : windowStates()) {
    WindowHarness window(state.scenario);
    window.show();
    if (state.afterStart) state.afterStart(window);
    check(window, state.name);
    // Each proxy mode shows its own note or field, so the system mode seen above is not enough.
    for (const char* mode : {"manual", "direct"}) {
      window.model().setProxyModeText(mode);
      check(window, std::string(state.name) + " " + mode);
    }
    // The confirmation can be opened only from an enabled uninstall button, which needs an
    // installed helper and no running operation.
    if (window.model().installed() && !window.model().busy()) {
      window.click("uninstallButton");
      ASSERT_TRUE(window.shown("uninstallDialog"));
      check(window, std::string(state.name) + " confirmation");
    }
  }
  // Translators apply to the whole process, and the tests after this one expect the Chinese texts.
  // findChildren() returns its own list, so deleting while looping over it is fine.
  for (auto* translator : qApp->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  installer::setLocalizer({});
}

TEST(WindowProxy, SwitchingModesKeepsTheTypedAddress) {
  WindowHarness window({.installed = false, .program = false});
  window.show();
  auto* picker = window.object("proxyPicker");
  EXPECT_EQ(picker->property("currentText").toString(), q("使用系统代理"));
  EXPECT_TRUE(window.shown("systemProxyNote"));
  EXPECT_EQ(window.text("systemProxyNote"), q("未检测到系统代理。需要代理时，可手动填写。"));
  EXPECT_FALSE(window.shown("manualProxyField"));

  window.pressKey("proxyPicker", Qt::Key_Down);
  EXPECT_EQ(window.model().proxyModeText(), "manual");
  EXPECT_TRUE(window.shown("manualProxyField"));
  EXPECT_EQ(window.object("manualProxyField")->property("placeholderText").toString(),
            "http://127.0.0.1:6152");
  EXPECT_EQ(window.text("manualProxyNote"),
            q("代理设置仅保存在你的个人后台服务配置中，不会上传。修改代理后，请重新安装助手。"));
  EXPECT_FALSE(window.shown("systemProxyNote"));
  window.type("manualProxyField", "http://10.0.0.2:3128");
  EXPECT_EQ(window.model().manualProxy(), "http://10.0.0.2:3128");

  // In direct mode no proxy note or field is left, but the address typed before must survive being
  // hidden.
  window.pressKey("proxyPicker", Qt::Key_Down);
  EXPECT_EQ(window.model().proxyModeText(), "direct");
  for (const char* note : {"systemProxyNote", "manualProxyField", "manualProxyNote"}) {
    EXPECT_FALSE(window.shown(note)) << note;
  }

  // Stepping back up from direct shows the manual field again, still holding the typed address.
  window.pressKey("proxyPicker", Qt::Key_Up);
  EXPECT_EQ(window.model().proxyModeText(), "manual");
  EXPECT_EQ(window.text("manualProxyField"), "http://10.0.0.2:3128");
}

struct NoteCase {
  const char* name;
  // Proxy variables first, then whether the system uses an automatic proxy.
  InstallerProxy systemProxy;
  const char* note;
};

void PrintTo(const NoteCase& row, std::ostream* out) {
  *out << row.name;
}

// The last case sets both an explicit address and the automatic flag; the window must then ask for
// a manual address instead of reporting a detected proxy.
const NoteCase kNoteCases[] = {
    {"no_proxy", {}, "未检测到系统代理。需要代理时，可手动填写。"},
    {"explicit_proxy", {{{"HTTPS_PROXY", "http://127.0.0.1:6152"}}, false}, "已检测到系统代理。"},
    {"automatic_proxy_wins",
     {{{"HTTPS_PROXY", "http://127.0.0.1:6152"}}, true},
     "系统使用自动代理。请手动填写可直接连接的代理地址。"},
};

class WindowSystemNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(WindowSystemNote, ShowsTheOneNoteForTheSystemProxy) {
  // With no program the start installs nothing and leaves the settings open, where the note is
  // shown.
  WindowHarness window(
      {.installed = false, .program = false, .systemProxy = GetParam().systemProxy});
  window.show();
  EXPECT_TRUE(window.shown("systemProxyNote"));
  EXPECT_EQ(window.text("systemProxyNote"), q(GetParam().note));
}

INSTANTIATE_TEST_SUITE_P(Notes, WindowSystemNote, ::testing::ValuesIn(kNoteCases),
                         testsupport::CaseName());

TEST(WindowActions, InstalledButtonsReachTheirOperations) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  ASSERT_EQ(window.operations.deliveries.size(), 1u);  // the automatic return

  window.click("returnButton");
  EXPECT_EQ(window.operations.deliveries.size(), 2u);

  window.click("settingsButton");
  EXPECT_TRUE(window.model().showSettings());
  EXPECT_TRUE(window.shown("reinstallButton"));
  window.click("reinstallButton");
  // Reinstalling has no action of its own: it runs the script with the same install action as a
  // first install.
  ASSERT_EQ(window.operations.runs.size(), 1u);
  EXPECT_EQ(window.operations.runs[0].action, InstallerAction::install);
}

TEST(WindowActions, UninstallAsksFirstAndCancelStartsNothing) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();

  window.click("uninstallButton");
  EXPECT_TRUE(window.model().confirmUninstall());
  ASSERT_TRUE(window.shown("uninstallDialog"));
  EXPECT_EQ(window.object("uninstallDialog")->property("title").toString(), q("卸载刷新助手？"));
  EXPECT_EQ(window.text("uninstallMessage"), q("仅移除刷新助手，Claude Code 和登录状态会保留。"));
  EXPECT_EQ(window.text("confirmUninstallButton"), q("卸载"));
  EXPECT_EQ(window.text("cancelUninstallButton"), q("取消"));

  window.click("cancelUninstallButton");
  EXPECT_FALSE(window.model().confirmUninstall());
  EXPECT_FALSE(window.shown("uninstallDialog"));
  // Neither asking nor cancelling may start the script; only the confirmation below does.
  EXPECT_TRUE(window.operations.runs.empty());

  window.click("uninstallButton");
  window.click("confirmUninstallButton");
  EXPECT_FALSE(window.model().confirmUninstall());
  EXPECT_FALSE(window.shown("uninstallDialog"));
  ASSERT_EQ(window.operations.runs.size(), 1u);
  EXPECT_EQ(window.operations.runs[0].action, InstallerAction::uninstall);
}

TEST(WindowActions, InstallButtonRunsTheScriptWithTheChosenProxy) {
  // The system offers an address and an automatic proxy at once. The automatic one stops the start
  // before any script runs, which leaves the choice to the user.
  WindowHarness window(
      {.installed = false, .systemProxy = {{{"HTTPS_PROXY", "http://127.0.0.1:6152"}}, true}});
  window.show();
  EXPECT_TRUE(window.operations.runs.empty());
  EXPECT_EQ(window.text("failure"),
            QString::fromStdString(installer::errorDescription(InstallerFailure::automaticProxy)));

  window.pressKey("proxyPicker", Qt::Key_Down);
  window.pressKey("proxyPicker", Qt::Key_Down);
  ASSERT_EQ(window.model().proxyModeText(), "direct");
  window.click("installButton");
  ASSERT_EQ(window.operations.runs.size(), 1u);
  EXPECT_EQ(window.operations.runs[0].action, InstallerAction::install);
  // Direct means that no proxy variables are passed, not even the address the system offered.
  EXPECT_TRUE(window.operations.runs[0].environment.empty());
  EXPECT_FALSE(window.shown("failure"));
  // Success replaces the install buttons with those of an installed helper.
  EXPECT_EQ(window.shownButtons(), (QStringList{q("返回 lumoGauge"), q("设置…"), q("卸载助手…")}));
}

}  // namespace
}  // namespace windowtest
