// The window runs frames only when something asks for one: an idle window runs none, a callback
// queued from another thread or falling due later gets a frame of its own, and input reaching the
// scene runs one. Deadlines are generous (sanitizers, loaded machines); nothing here is timed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/creel_app.h"
#include "diagnostics/loom.h"
#include "host/platform.h"
#include "tests/app/window_test_support.h"

namespace creel::app {
namespace {

class FramesOnDemand : public window_tests::WindowTest {
 protected:
  FramesOnDemand() {
    // Consent given earlier: the screen comes up without the consent panel.
    WriteConsent();
    OpenWindow();
  }

  // Lets the start-up settle: until no frame has run for half a second (at most ten seconds).
  // Whether the window ever became idle.
  bool Settle() {
    QElapsedTimer total;
    total.start();
    unsigned long long seen = window->FrameCount();
    QElapsedTimer quiet;
    quiet.start();
    while (total.elapsed() < 10'000) {
      QTest::qWait(50);
      if (window->FrameCount() != seen) {
        seen = window->FrameCount();
        quiet.restart();
      } else if (quiet.elapsed() >= 500) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(FramesOnDemand, AnIdleWindowRunsNoFrames) {
  ASSERT_TRUE(Settle()) << "frames never stopped";
  const unsigned long long before = window->FrameCount();
  QTest::qWait(1000);
  EXPECT_EQ(window->FrameCount(), before);
}

TEST_F(FramesOnDemand, ACallbackQueuedOnAnotherThreadRunsOnTheGuiThreadWithoutHelp) {
  ASSERT_TRUE(Settle());
  const unsigned long long before = window->FrameCount();
  std::atomic<bool> ran{false};
  std::atomic<bool> on_gui_thread{false};
  const auto gui = std::this_thread::get_id();
  std::thread producer([&] {
    Loom::QueueOnMainThread([&] {
      on_gui_thread = std::this_thread::get_id() == gui;
      ran = true;
    });
  });
  producer.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
  EXPECT_TRUE(on_gui_thread);
  EXPECT_GT(window->FrameCount(), before);
}

// A delayed callback needs no frame from anything else: the window sets its timer to the due
// time, and the frame that runs it reads a clock at or past it.
TEST_F(FramesOnDemand, ADelayedCallbackRunsAtItsDueTimeAndNotBefore) {
  ASSERT_TRUE(Settle());
  std::atomic<bool> ran{false};
  float ran_at = -1.0F;
  float due = 0.0F;
  std::thread producer([&] {
    due = host::FrameClock::Now() + 0.3F;
    Loom::QueueOnMainThread(
        [&](std::any) {
          ran_at = host::FrameClock::Now();
          ran = true;
        },
        std::any{}, 0.3F);
  });
  producer.join();
  QTest::qWait(100);
  EXPECT_FALSE(ran) << "ran before its due time";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
  EXPECT_GE(ran_at, due);
  // Nothing is left to wait for: the window is idle again.
  const unsigned long long after = window->FrameCount();
  QTest::qWait(500);
  EXPECT_EQ(window->FrameCount(), after);
}

TEST_F(FramesOnDemand, InputAndClicksRunAFrame) {
  ASSERT_TRUE(Settle());
  auto* add = window->Window().findChild<QPushButton*>("btnAdd");
  ASSERT_NE(add, nullptr);
  unsigned long long before = window->FrameCount();
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->FrameCount() > before; }, 5000));

  auto* name = window->Window().findChild<QLineEdit*>("nameField");
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(Settle());
  before = window->FrameCount();
  QTest::keyClicks(name, "pike");
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->FrameCount() > before; }, 5000));
  EXPECT_TRUE(Settle()) << "typing left the window running frames";
}

}  // namespace
}  // namespace creel::app
