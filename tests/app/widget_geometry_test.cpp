// Placement of the widget window and the hit test of its bar, on made-up monitors.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "app/widget_geometry.h"

namespace tamberly::app {
namespace {

using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;

Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale = 1.0) {
  return Monitor{{x, y}, {width, height}, scale};
}

TEST(WidgetGeometry, ConversionTruncatesTowardZeroAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const std::vector<std::pair<double, std::int32_t>> cases = {
      {12.9, 12}, {-12.9, -12}, {1e12, kMax}, {-1e12, kMin}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(to_i32(value), expected) << value;
}

TEST(WidgetGeometry, OnlyPlainDecimalIntegersCountAsAStoredCoordinate) {
  const std::vector<std::pair<const char*, std::optional<std::int32_t>>> cases = {
      {"860", 860},
      {"-20", -20},
      {"+15", 15},
      {"0", 0},
      {"12.5", {}},
      {"abc", {}},
      {"", {}},
      {" 12", {}},
      {"12 ", {}},
      {"1e3", {}},
      {"+-5", {}},
      {"-", {}},
      {"2147483647", 2147483647},
      {"2147483648", {}},
      {"\"12\"", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_stored_coordinate(text), expected) << text;
}

TEST(WidgetGeometry, TheDefaultPlaceIsCentredLowOnThePrimaryMonitorWhereverItIs) {
  EXPECT_EQ(default_widget_position(monitor(0, 0, 1920, 1080)), (PhysicalPosition{860, 864}));
  EXPECT_EQ(default_widget_position(monitor(0, 0, 1920, 1080, 1.5)), (PhysicalPosition{810, 864}));
  // A primary monitor right of another one: the place is on it, not on the other.
  EXPECT_EQ(default_widget_position(monitor(1920, 200, 1280, 1024)), (PhysicalPosition{2460, 1019}));
}

TEST(WidgetGeometry, TheFullFormAroundTheSameCentreIsOneStepAwayFromTheCompactForm) {
  struct Case {
    PhysicalSize window;
    double scale;
    PhysicalPosition step;
  };
  const std::vector<Case> cases = {
      {{200, 30}, 1.0, {0, 0}},      // full size: positions are saved as they are
      {{100, 8}, 1.0, {-50, -11}},   // the compact strip
      {{150, 12}, 1.5, {-75, -17}},  // 16.5 rounds up, as the page's compact step does
      {{200, 16}, 2.0, {-100, -22}}, {{400, 60}, 2.0, {0, 0}},
      {{300, 50}, 1.0, {50, 10}},  // a window larger than the full form
  };
  for (const auto& [window, scale, step] : cases) {
    EXPECT_EQ(full_form_step(window, scale), step) << window.width << "x" << window.height << " at " << scale;
  }
  // Saving while compact and placing the full form at the next start keep the centre.
  const PhysicalPosition compact{950, 511};
  const PhysicalPosition saved = moved_by(compact, full_form_step({100, 8}, 1.0));
  EXPECT_EQ(saved, (PhysicalPosition{900, 500}));
  EXPECT_EQ(moved_by(saved, full_form_step({200, 30}, 1.0)), saved);
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(moved_by({kMin, 0}, {-50, -11}), (PhysicalPosition{kMin, -11}));
}

TEST(WidgetGeometry, APositionIsRestoredOnlyInsideAMonitorsSafeAreaBoundsIncluded) {
  const std::vector<Monitor> monitors = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024, 2.0)};
  const std::vector<std::pair<PhysicalPosition, bool>> cases = {
      {{860, 864}, true},   {{60, 60}, true},     {{1860, 1020}, true},  // both bounds of the first monitor
      {{10, 500}, false},   {{59, 500}, false},   {{1861, 500}, false},
      {{500, 1021}, false}, {{2040, 120}, true},  // the second monitor's inset is 120 at scale 2
      {{1950, 500}, false}, {{-500, 500}, false},
  };
  for (const auto& [position, expected] : cases) {
    EXPECT_EQ(is_restorable(monitors, position), expected) << position.x << "," << position.y;
  }
  EXPECT_FALSE(is_restorable({}, {500, 500}));
}

TEST(WidgetGeometry, SavingClampsIntoTheMonitorHoldingThePointAndRestoringTakesItBack) {
  const std::vector<Monitor> single = {monitor(0, 0, 1920, 1080)};
  const std::vector<Monitor> pair = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024)};
  struct Case {
    const std::vector<Monitor>* monitors;
    PhysicalPosition given;
    PhysicalPosition stored;
  };
  const std::vector<Case> cases = {
      {&single, {-20, 500}, {60, 500}},     // outside every monitor: the first one's area
      {&single, {1900, 500}, {1860, 500}},  // right edge
      {&single, {700, 1075}, {700, 1020}},  // bottom edge
      {&single, {700, 400}, {700, 400}},    // already inside
      {&pair, {3190, 1000}, {3140, 964}},   // clamped into the monitor that holds the point
  };
  for (const auto& c : cases) {
    const PhysicalPosition stored = clamp_to_monitors(*c.monitors, c.given);
    EXPECT_EQ(stored, c.stored) << c.given.x << "," << c.given.y;
    EXPECT_TRUE(is_restorable(*c.monitors, stored)) << "a clamped position comes back where it was left";
  }
  EXPECT_EQ(clamp_to_monitors({}, {-20, 500}), (PhysicalPosition{-20, 500}));
}

TEST(WidgetGeometry, TheBarHitAreaIsTheCentredBarWithAFourPixelMargin) {
  struct Case {
    PhysicalSize window;
    double scale;
    PhysicalPosition cursor;
    bool over;
  };
  const PhysicalPosition at{1000, 500};
  const std::vector<Case> cases = {
      {{200, 30}, 1.0, {1046, 508}, true},
      {{200, 30}, 1.0, {1153, 521}, true},
      {{200, 30}, 1.0, {1045, 510}, false},
      {{200, 30}, 1.0, {1154, 510}, false},
      {{200, 30}, 1.0, {1100, 507}, false},
      {{200, 30}, 1.0, {1100, 522}, false},
      {{100, 8}, 1.0, {996, 497}, true},
      {{100, 8}, 1.0, {1103, 510}, true},
      {{100, 8}, 1.0, {995, 500}, false},
      {{100, 8}, 1.0, {1000, 511}, false},
      // Scale 2: a 200 x 16 physical window, bar 200 x 12, margin 8.
      {{200, 16}, 2.0, {992, 494}, true},
      {{200, 16}, 2.0, {1207, 521}, true},
      {{200, 16}, 2.0, {1208, 500}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_over_widget_bar(at, c.window, c.scale, c.cursor), c.over)
        << c.window.width << "x" << c.window.height << " @" << c.scale << " cursor " << c.cursor.x << "," << c.cursor.y;
  }
}

}  // namespace
}  // namespace tamberly::app
