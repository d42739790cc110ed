// A finger on a touch screen, for the UI tests: one touch device for the test program, a drag
// and a tap delivered to a window as QTest touch events at a finger's pace.
// Threads: Qt's GUI thread (GoogleTest's main thread), after the QApplication exists.
#pragma once

#include <QPoint>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>

namespace creel::testing {

// The program's touch screen (made on first use, owned by Qt's device registry).
inline QPointingDevice* TouchScreen() {
  static QPointingDevice* const device =
      QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

// Presses at `from` (window coordinates), drags by `dy` pixels in twelve steps 16 ms apart, and
// lifts.
inline void TouchDrag(QWidget& window, QPoint from, int dy) {
  QTest::touchEvent(&window, TouchScreen()).press(0, from, &window);
  constexpr int kSteps = 12;
  for (int i = 1; i <= kSteps; ++i) {
    QTest::qWait(16);
    QTest::touchEvent(&window, TouchScreen()).move(0, from + QPoint(0, dy * i / kSteps), &window);
  }
  QTest::touchEvent(&window, TouchScreen()).release(0, from + QPoint(0, dy), &window);
}

// Presses at `at` and lifts 30 ms later.
inline void TouchTap(QWidget& window, QPoint at) {
  QTest::touchEvent(&window, TouchScreen()).press(0, at, &window);
  QTest::qWait(30);
  QTest::touchEvent(&window, TouchScreen()).release(0, at, &window);
}

}  // namespace creel::testing
