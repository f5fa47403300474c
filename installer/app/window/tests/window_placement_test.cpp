// The window on its screen: it stays on the available area as it grows and shrinks, its button
// row stays where the user saw it, and on a screen too low for the settings they scroll.

#include <QQuickItem>
#include <QScreen>
#include <QTest>

#include <ostream>
#include <string>

#include "installer/app/window/tests/window_harness.h"
#include "installer/app/window/window_placement.h"
#include "tests/support/case_name.h"

namespace windowtest {
namespace {

using installer::placedFrame;

struct PlacementCase {
  std::string name;
  QRect frame;  // already resized, top edge where it was
  int growth;
  QRect available;
  QRect placed;
};

void PrintTo(const PlacementCase& row, std::ostream* out) {
  *out << row.name;
}

// A 1366 × 768 screen with a 28-pixel panel at the top.
const QRect kLaptop(0, 28, 1366, 740);

const PlacementCase kPlacementCases[] = {
    {.name = "growth_goes_upwards_keeping_the_bottom_edge",
     .frame = QRect(300, 300, 620, 650),
     .growth = 300,
     .available = QRect(0, 0, 1600, 1000),
     .placed = QRect(300, 0, 620, 650)},
    {.name = "shrinking_keeps_the_bottom_edge",
     .frame = QRect(300, 0, 620, 350),
     .growth = -300,
     .available = QRect(0, 0, 1600, 1000),
     .placed = QRect(300, 300, 620, 350)},
    {.name = "growth_beyond_the_top_stops_at_the_panel",
     .frame = QRect(100, 150, 620, 650),
     .growth = 300,
     .available = kLaptop,
     .placed = QRect(100, 28, 620, 650)},
    {.name = "bottom_beyond_the_area_moves_up",
     .frame = QRect(100, 500, 620, 350),
     .growth = 0,
     .available = kLaptop,
     .placed = QRect(100, 418, 620, 350)},
    {.name = "right_edge_beyond_the_area_moves_left",
     .frame = QRect(1000, 100, 620, 350),
     .growth = 0,
     .available = kLaptop,
     .placed = QRect(746, 100, 620, 350)},
    {.name = "left_of_the_area_moves_right",
     .frame = QRect(-50, 100, 620, 350),
     .growth = 0,
     .available = kLaptop,
     .placed = QRect(0, 100, 620, 350)},
    {.name = "taller_than_the_area_keeps_its_top_on_it",
     .frame = QRect(0, 100, 620, 900),
     .growth = 0,
     .available = kLaptop,
     .placed = QRect(0, 28, 620, 900)},
    {.name = "inside_the_area_stays",
     .frame = QRect(200, 200, 620, 350),
     .growth = 0,
     .available = kLaptop,
     .placed = QRect(200, 200, 620, 350)},
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, KeepsTheFrameOnTheAvailableArea) {
  const auto& row = GetParam();
  EXPECT_EQ(placedFrame(row.frame, row.growth, row.available), row.placed);
}

INSTANTIATE_TEST_SUITE_P(All, Placement, ::testing::ValuesIn(kPlacementCases),
                         testsupport::CaseName());

QPoint onScreen(WindowHarness& window, const char* name) {
  return window.item(name)->mapToGlobal(QPointF(0, 0)).toPoint();
}

TEST(WindowOnScreen, TheButtonRowStaysWhereItWasAsTheSettingsOpenAndClose) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  window.window().setFramePosition(QPoint(400, 500));
  QTest::qWait(50);
  const QPoint buttons = onScreen(window, "buttons");

  window.click("settingsButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.window().height() == 650; }));
  QTest::qWait(50);
  EXPECT_EQ(onScreen(window, "buttons"), buttons);
  EXPECT_TRUE(
      window.window().screen()->availableGeometry().contains(window.window().frameGeometry()));

  window.model().setShowSettings(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.window().height() == 350; }));
  QTest::qWait(50);
  EXPECT_EQ(onScreen(window, "buttons"), buttons);
}

// What a 1366 × 768 screen at scale 2 leaves the window: 384 pixels less a panel.
TEST(WindowOnScreen, OnALowScreenTheSettingsScrollAboveTheButtons) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  window.window().setProperty("availableHeight", 360);
  window.click("settingsButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.window().height() == 360; }));
  QTest::qWait(50);

  QQuickItem* buttons = window.item("buttons");
  const QRectF row = buttons->mapRectToScene(QRectF(0, 0, buttons->width(), buttons->height()));
  EXPECT_LE(row.bottom(), window.window().height());
  EXPECT_GE(row.top(), 0);
  QQuickItem* rows = window.item("rowsView");
  EXPECT_GT(rows->property("contentHeight").toReal(), rows->height());
  EXPECT_TRUE(window.shown("reinstallButton"));
}

// There, the failure that opened the settings is the row scrolled into view.
TEST(WindowOnScreen, OnALowScreenTheFailureIsScrolledIntoView) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.operations.checkResult = common::fail(installer::InstallerFailure::installFailed);
  window.show();
  window.window().setProperty("availableHeight", 360);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.window().height() == 360; }));
  QTest::qWait(50);
  ASSERT_TRUE(window.shown("failure"));

  auto sceneRect = [](QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  };
  EXPECT_TRUE(sceneRect(window.item("rowsView")).contains(sceneRect(window.item("failure"))))
      << sceneRect(window.item("rowsView")).bottom() << " "
      << sceneRect(window.item("failure")).top() << " "
      << sceneRect(window.item("failure")).bottom();
}

}  // namespace
}  // namespace windowtest
