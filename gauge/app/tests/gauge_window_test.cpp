// The real window over the model and its fakes, on the offscreen platform: what it shows in
// each state, its buttons, the English translation, and one picture per state for the README
// (written to $LUMO_SCREENSHOT_DIR, or to the build tree's "screenshots" directory).

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include "gauge/app/gauge_app.h"
#include "gauge/app/gauge_localization.h"
#include "gauge/app/tests/fakes.h"
#include "gauge/app/tests/quick_items.h"
#include "tests/support/case_name.h"
#include "tests/support/window_test_setup.h"

namespace gaugetest {
namespace {

// Lets the busy indicator and layouts settle before a picture is taken.
constexpr int kSettleMilliseconds = 300;

/// What the mailbox held at start and what the next request gives.
struct WindowState {
  // Also part of the picture's file name, so it has to be unique among the states.
  const char* name;
  std::optional<ReadingResult> lastAnswer;
  std::optional<ReadingResult> answer;  // the outcome of a refresh after the window appeared
  bool holdRequest = false;             // a refresh that stays running
};
// GoogleTest finds this through the namespace of WindowState, so it has to stay beside the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const WindowState& state, std::ostream* out) {
  *out << state.name;
}

const std::vector<WindowState>& windowStates() {
  static const std::vector<WindowState> states = {
      {.name = "reading", .lastAnswer = reading(3 * kMinuteMs)},
      {.name = "stale", .lastAnswer = reading(42 * kMinuteMs)},
      {.name = "waiting", .holdRequest = true},
      // Each after a reading of an earlier account, which the answer takes away.
      {.name = "not_signed_in",
       .lastAnswer = reading(3 * kMinuteMs),
       .answer = helperFailure("account_missing")},
      {.name = "no_rate_limits",
       .lastAnswer = reading(3 * kMinuteMs),
       .answer = helperFailure("limits_not_applicable")},
      {.name = "helper_not_running", .answer = failure(ClientFailure::Kind::noAnswer)},
      {.name = "helper_not_installed",
       .lastAnswer = reading(3 * kMinuteMs),
       .answer = failure(ClientFailure::Kind::notInstalled)},
      {.name = "claude_missing", .answer = helperFailure("binary_missing")},
      {.name = "failure_over_reading",
       .lastAnswer = reading(17 * kMinuteMs),
       .answer = helperFailure("timeout")},
  };
  return states;
}

class WindowHarness : public ModelFixture {
 public:
  explicit WindowHarness(gauge::Language language = gauge::Language::chinese) {
    app = std::make_unique<gauge::GaugeApp>(makeModel(language), false);
  }
  ~WindowHarness() { source->release(); }

  void show(const WindowState& state) {
    if (state.lastAnswer) source->setLastAnswer(*state.lastAnswer);
    ASSERT_TRUE(app->build());
    ASSERT_TRUE(startAndLook(app->model()));
    app->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    if (state.answer) {
      source->script(*state.answer);
      app->model().refresh();
      ASSERT_TRUE(waitForReading(app->model()));
    }
    if (state.holdRequest) {
      source->hold();
      app->model().refresh();
    }
    settle();
  }

  // Handling one event can post others, as when a changed property leads to a new layout, so a
  // single pass is not enough.
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  QObject* object(const char* name) {
    QObject* found = app->window()->findChild<QObject*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no object named " << name;
    return found;
  }
  bool shown(const char* name) {
    auto* item = qobject_cast<QQuickItem*>(object(name));
    return item && item->isVisible();
  }
  QString text(const char* name) {
    QObject* found = object(name);
    return found ? found->property("text").toString() : QString();
  }
  /// The texts of every shown label and button, in no particular order.
  QStringList shownTexts() { return gaugetest::shownTexts(app->window()->contentItem()); }
  void click(const char* name) {
    auto* target = qobject_cast<QQuickItem*>(object(name));
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isVisible()) << name << " is not shown";
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(app->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
  }

  std::unique_ptr<gauge::GaugeApp> app;
};

void savePicture(const QImage& picture, const QString& name) {
  testsupport::saveScreenshot(picture, "gauge_" + name);
}

TEST(GaugeWindow, AReadingShowsEveryMeterTheAccountAndItsTime) {
  WindowHarness window;
  window.show({.name = "reading", .lastAnswer = reading(3 * kMinuteMs)});
  // contains() on the list compares whole texts, so each expected string has to be the full text
  // of one item.
  const QStringList texts = window.shownTexts();
  for (const char* expected :
       {"5 小时", "38%", "2 小时 14 分钟后重置（08:15）", "7 天", "12%", "7 天 Opus", "84%",
        "sample.user@example.com", "读取于 05:59（3 分钟前）"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
  }
  EXPECT_FALSE(window.shown("staleMark"));
  EXPECT_FALSE(window.shown("waiting"));
  EXPECT_EQ(window.app->window()->title(), "lumoGauge");
}

TEST(GaugeWindow, TheRefreshButtonAsksExplicitlyAndWaitsForTheAnswer) {
  WindowHarness window;
  window.show({.name = "reading", .lastAnswer = reading(0)});
  // Held before the click, or the answer could arrive before the busy state is checked. show()
  // asks for no refresh in this state, so the first recorded call is expected to be the button's.
  window.source->hold();
  window.click("refreshButton");
  ASSERT_TRUE(testsupport::eventually([&] { return !window.source->calls().empty(); }));
  EXPECT_EQ(window.source->calls()[0].kind, Refresh::explicitly);
  EXPECT_FALSE(qobject_cast<QQuickItem*>(window.object("refreshButton"))->isEnabled());
  EXPECT_TRUE(window.shown("busyIndicator"));
  // The answer is scripted before the release, so that the waiting request finds it.
  window.source->script(reading(0));
  window.source->release();
  ASSERT_TRUE(ModelFixture::waitForReading(window.app->model()));
  window.settle();
  EXPECT_TRUE(qobject_cast<QQuickItem*>(window.object("refreshButton"))->isEnabled());
}

TEST(GaugeWindow, HelperNotRunningOffersTheInstaller) {
  WindowHarness window;
  window.show({.name = "helper_not_running", .answer = failure(ClientFailure::Kind::noAnswer)});
  EXPECT_TRUE(window.shown("failureTitle"));
  EXPECT_EQ(window.text("failureTitle"), "刷新助手没有运行");
  window.click("installerButton");
  EXPECT_EQ(window.installer->launches, 1);
  EXPECT_FALSE(window.shown("installerProblem"));

  window.installer->present = false;
  window.click("installerButton");
  EXPECT_TRUE(window.shown("installerProblem"));
}

TEST(GaugeWindow, NotSignedInSaysToRunClaudeAndOffersNoInstaller) {
  WindowHarness window;
  window.show({.name = "not_signed_in", .answer = helperFailure("account_missing")});
  EXPECT_TRUE(window.text("failureNextStep").contains("运行 claude 并登录"));
  EXPECT_FALSE(window.shown("installerButton"));
}

TEST(GaugeWindow, NoRateLimitsIsARedPanelWithTheCausesAndTheEarlierAccountGone) {
  WindowHarness window;
  window.show({.name = "no_rate_limits",
               .lastAnswer = reading(3 * kMinuteMs),
               .answer = helperFailure("limits_not_applicable")});
  EXPECT_TRUE(window.shown("failureTitle"));
  EXPECT_EQ(window.text("failureTitle"), "无速率限制");
  const QString words = window.text("failureNextStep");
  for (const char* part : {"API 密钥", "尚未登录", "运行 claude", "/login", "订阅账户"}) {
    EXPECT_TRUE(words.contains(QString::fromUtf8(part))) << part;
  }
  EXPECT_FALSE(window.shown("installerButton"));
  const QStringList texts = window.shownTexts();
  for (const char* gone : {"sample.user@example.com", "5 小时", "38%", "7 天"}) {
    EXPECT_FALSE(texts.contains(QString::fromUtf8(gone))) << gone;
  }
  EXPECT_FALSE(window.shown("taken"));
}

TEST(GaugeWindow, EnglishTranslatesEveryTextOfTheWindow) {
  QTranslator translator;
  ASSERT_TRUE(gauge::loadTranslation(translator, QLocale(QLocale::English)));
  QCoreApplication::installTranslator(&translator);
  const QRegularExpression chinese("[\\x{4e00}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]");
  for (const WindowState& state : windowStates()) {
    WindowHarness window(gauge::Language::english);
    window.show(state);
    for (const QString& text : window.shownTexts()) {
      EXPECT_FALSE(text.contains(chinese)) << state.name << ": " << text.toStdString();
    }
    if (std::string_view(state.name) == "reading") {
      EXPECT_TRUE(window.shownTexts().contains("resets in 2 h 14 min (08:15)"));
      QTest::qWait(kSettleMilliseconds);
      savePicture(window.app->window()->grabWindow(), "reading_en");
    }
    if (std::string_view(state.name) == "no_rate_limits") {
      EXPECT_TRUE(window.text("failureNextStep").contains("/login"));
      QTest::qWait(kSettleMilliseconds);
      savePicture(window.app->window()->grabWindow(), "no_rate_limits_en");
    }
  }
  QCoreApplication::removeTranslator(&translator);
}

class GaugeScreenshot : public testing::TestWithParam<WindowState> {};

TEST_P(GaugeScreenshot, WritesThePictureOfTheState) {
  WindowHarness window;
  window.show(GetParam());
  QTest::qWait(kSettleMilliseconds);
  const QImage picture = window.app->window()->grabWindow();
  // The picture is in device pixels and the window's size in logical ones: at a ratio of 2, a
  // window of 300 by 200 gives 600 by 400.
  EXPECT_EQ(picture.size(),
            window.app->window()->size() * window.app->window()->devicePixelRatio());
  savePicture(picture, QString::fromLatin1(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(States, GaugeScreenshot, testing::ValuesIn(windowStates()),
                         testsupport::CaseName());

TEST(GaugeScreenshot, WritesTheTrayIconAtEachLevel) {
  // The level is passed by hand and not derived from the percentage, which is why 38 can appear
  // both as low and as stale.
  const std::vector<std::pair<int, QString>> icons = {{-1, "none"},   {8, "low"},   {38, "low"},
                                                      {64, "medium"}, {93, "high"}, {100, "high"},
                                                      {38, "stale"}};
  constexpr int kSize = 48;
  constexpr int kGap = 12;
  // Seven icons make 7 * 60 + 12 = 432 by 72 pixels, with a gap on all sides; icon n, counted from
  // 0, starts at x = 12 + 60n.
  QImage strip(static_cast<int>(icons.size()) * (kSize + kGap) + kGap, kSize + 2 * kGap,
               QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so the strip is filled before the icons are drawn on it.
  strip.fill(QColor("#2b2b30"));
  QPainter painter(&strip);
  int x = kGap;
  for (const auto& [percent, level] : icons) {
    const QImage icon = gauge::trayImage(percent, level, kSize);
    EXPECT_EQ(icon.size(), QSize(kSize, kSize));
    painter.drawImage(x, kGap, icon);
    x += kSize + kGap;
  }
  // Painting has to be finished before the strip is saved.
  painter.end();
  savePicture(strip, "tray");
}

}  // namespace
}  // namespace gaugetest
