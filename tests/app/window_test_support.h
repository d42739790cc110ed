// What the tests of the real window share: Qt started once per test program with the app's
// look, a file read whole, a save folder holding an accepted privacy notice, and WindowTest, the
// fixture of one window on a home of its own (XDG_DATA_HOME) with the widget lookups, keys, and
// frames run until the panels' jobs have handed over their results.
// Ownership: WindowTest owns its home (a TempDir) and the window, which goes first.
// Threads: the test's main thread (Qt's GUI thread); the panels' jobs hand over at a frame.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/creel_app.h"
#include "app/palette.h"
#include "screens/layout.h"
#include "tests/support/qt_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/widget_lookup.h"

namespace creel::app::window_tests {

// One per test program (an inline variable: every file of the program shares it).
[[maybe_unused]] inline ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(
        new creel::testing::QtEnvironment([](QApplication& app) { ApplyLook(app); }));

// The whole file; "" when there is none.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The app's save folder under a home (what XDG_DATA_HOME names).
inline std::filesystem::path SaveDirOf(const std::filesystem::path& home) {
  return home / "creel" / "Save";
}

// Makes the save folder under `home` and writes the accepted privacy notice into it.
inline void WriteConsent(const std::filesystem::path& home) {
  std::filesystem::create_directories(SaveDirOf(home));
  std::ofstream(SaveDirOf(home) / "InitInfo.ini") << "\n[info]\nisPriacy=1\n";
}

// Where the link of a test's window goes unless the test says otherwise: a port on which nothing
// listens, so that no test talks to a server running on this machine.
inline constexpr const char* kNowhere = "127.0.0.1:1";

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() { setenv("XDG_DATA_HOME", home.Path().c_str(), 1); }

  [[nodiscard]] std::filesystem::path SaveDir() const { return SaveDirOf(home.Path()); }
  [[nodiscard]] std::filesystem::path LogFile() const { return SaveDir() / "FishRecord.ini"; }
  void WriteConsent() const { window_tests::WriteConsent(home.Path()); }

  // Makes the window on the installation XDG_DATA_HOME names (in place of one made before),
  // points its link at `endpoint`, starts it (the first frame: the start-up sequence) and waits
  // until it is on screen.
  void OpenWindow(const std::string& endpoint = kNowhere) {
    window.reset();
    window = std::make_unique<CreelWindow>(DefaultDataDirs());
    window->Screen().mainUI->serverEndpoint = endpoint;
    window->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->Window()));
    window->Frame();
  }
  // The window takes the keyboard (offscreen as under X).
  void Activate() {
    window->Window().activateWindow();
    QApplication::setActiveWindow(&window->Window());
    QApplication::processEvents();
  }

  template <class W = QWidget>
  W* Find(const char* name) const {
    return testing::FindWidget<W>(window->Window(), name);
  }
  // Widgets of panels never shown yet are not made: they count as not visible.
  [[nodiscard]] bool Visible(const char* name) const {
    return testing::WidgetVisible(window->Window(), name);
  }
  void Click(const char* name) { testing::ClickButton(window->Window(), name); }
  // The label's text without the zero-width breaks a label that wraps inside words is given;
  // "" when there is no such label.
  [[nodiscard]] QString Text(const char* name) const {
    const QLabel* label = window->Window().findChild<QLabel*>(name);
    return label != nullptr ? label->text().remove(QChar(0x200B)) : QString();
  }
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
  }
  [[nodiscard]] static std::string FocusName() {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName().toStdString() : "(nothing)";
  }

  // Runs frames until `done` holds (work off the window's thread hands its result to a frame).
  bool FramesUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    return QTest::qWaitFor(
        [&] {
          window->Frame();
          return done();
        },
        milliseconds);
  }
  // Runs the window until no job of the panels is busy any more (bounded).
  void SettleJobs() {
    const MainScreen& screen = window->Screen();
    const auto busy = [&] {
      return screen.backupPanel->Busy() || screen.recordsPanel->Busy() ||
             screen.logTransfer->Busy() || screen.historyJob->Busy() || screen.trashPanel->Busy() ||
             screen.catchForm->Busy() || screen.statsPanel->Busy();
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      QApplication::processEvents();
      window->Frame();
    } while (busy() && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(busy());
  }

  creel::testing::TempDir home;
  std::unique_ptr<CreelWindow> window;  // after the home: it goes first
};

}  // namespace creel::app::window_tests
