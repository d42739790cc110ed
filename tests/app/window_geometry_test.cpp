// Where the window goes: a phone-sized portrait screen is filled, any other screen gets the
// phone-sized window of 390 x 800, cut to what the screen has room for (in logical pixels: a
// 1280 x 1000 screen at scale 2 offers 640 x 500).
#include <gtest/gtest.h>

#include <QRect>
#include <QSize>
#include <string>
#include <vector>

#include "app/creel_app.h"

namespace creel::app {
namespace {

struct Case {
  std::string screen;
  QRect available;
  bool fills;
  QSize size;     // the window's size
  QSize minimum;  // its minimum size
};

TEST(WindowGeometry, APhoneSizedPortraitScreenIsFilledAnyOtherGetsThePhoneWindowThatFits) {
  const QSize phone(CreelWindow::kWidth, CreelWindow::kHeight);
  const QSize least(CreelWindow::kMinWidth, CreelWindow::kMinHeight);
  const std::vector<Case> cases = {
      {"small phone", QRect(0, 0, 360, 720), true, {360, 720}, least},
      {"large phone", QRect(0, 0, 430, 932), true, {430, 932}, least},
      {"phone below a top bar", QRect(0, 32, 390, 780), true, {390, 780}, least},
      {"phone width 360 and barely taller", QRect(0, 0, 360, 361), true, {360, 361}, {320, 361}},
      {"square 400", QRect(0, 0, 400, 400), false, {390, 400}, {320, 400}},
      {"landscape phone", QRect(0, 0, 932, 430), false, {390, 430}, {320, 430}},
      {"landscape small phone", QRect(0, 0, 720, 360), false, {390, 360}, {320, 360}},
      {"desktop", QRect(0, 0, 1920, 1080), false, phone, least},
      {"desktop below a panel", QRect(0, 27, 1920, 1053), false, phone, least},
      {"portrait monitor", QRect(0, 0, 1080, 1920), false, phone, least},
      {"1280 x 1000 at scale 2", QRect(0, 0, 640, 500), false, {390, 500}, {320, 500}},
      {"1280 x 1024 at scale 2, below a panel",
       QRect(0, 16, 640, 496),
       false,
       {390, 496},
       {320, 496}},
      {"1280 x 800 at scale 3", QRect(0, 0, 426, 266), false, {390, 266}, {320, 266}},
      {"narrower than a phone", QRect(0, 0, 359, 720), false, {359, 720}, {320, 560}},
      {"a tiny screen", QRect(0, 0, 200, 150), false, {200, 150}, {200, 150}},
      {"wider than a phone", QRect(0, 0, 431, 932), false, phone, least},
      {"no screen", QRect(), false, phone, least},
  };
  for (const Case& c : cases) {
    const WindowGeometry fit = WindowGeometryFor(c.available);
    EXPECT_EQ(fit.fills_screen, c.fills) << c.screen;
    if (c.fills) {
      EXPECT_EQ(fit.rect, c.available) << c.screen;
    }
    EXPECT_EQ(fit.rect.size(), c.size) << c.screen;
    EXPECT_EQ(MinimumWindowSize(c.available), c.minimum) << c.screen;
  }
}

}  // namespace
}  // namespace creel::app
