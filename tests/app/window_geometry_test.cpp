// Where the window goes: a phone-sized portrait screen is filled, any other screen gets the
// phone-sized window of 390 x 800.
#include <gtest/gtest.h>

#include <QRect>
#include <string>
#include <vector>

#include "app/creel_app.h"

namespace creel::app {
namespace {

// The screen text is only a label printed when a check fails; fills is both the expected answer
// and the choice of which rectangle check applies.
struct Case {
  std::string screen;
  QRect available;
  bool fills;
};

TEST(WindowGeometry, APhoneSizedPortraitScreenIsFilledAnyOtherKeepsThePhoneWindow) {
  // The rows sit on both sides of each limit: widths 360 and 430 fill but 359 and 431 do not, and
  // 360 x 361 fills while 400 x 400 does not, so the height must exceed the width.
  const std::vector<Case> cases = {
      {"small phone", QRect(0, 0, 360, 720), true},
      {"large phone", QRect(0, 0, 430, 932), true},
      {"phone below a top bar", QRect(0, 32, 390, 780), true},
      {"phone width 360 and barely taller", QRect(0, 0, 360, 361), true},
      {"square 400", QRect(0, 0, 400, 400), false},
      {"landscape phone", QRect(0, 0, 932, 430), false},
      {"landscape small phone", QRect(0, 0, 720, 360), false},
      {"desktop", QRect(0, 0, 1920, 1080), false},
      {"desktop below a panel", QRect(0, 27, 1920, 1053), false},
      {"portrait monitor", QRect(0, 0, 1080, 1920), false},
      {"narrower than a phone", QRect(0, 0, 359, 720), false},
      {"wider than a phone", QRect(0, 0, 431, 932), false},
      {"no screen", QRect(), false},
  };
  for (const Case& c : cases) {
    const WindowGeometry fit = WindowGeometryFor(c.available);
    EXPECT_EQ(fit.fills_screen, c.fills) << c.screen;
    if (c.fills) {
      EXPECT_EQ(fit.rect, c.available) << c.screen;
    } else {
      // Only the size is compared, so the position of the phone window is left open.
      EXPECT_EQ(fit.rect.size(), QSize(CreelWindow::kWidth, CreelWindow::kHeight)) << c.screen;
    }
  }
}

}  // namespace
}  // namespace creel::app
