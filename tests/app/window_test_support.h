// What the tests of the real window share: Qt started once per test program with the app's
// look, a file read whole, and a home whose save folder holds an accepted privacy notice.
// Ownership: ConsentedHome owns its folder (a TempDir) and points XDG_DATA_HOME at it.
// Threads: the test's main thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/creel_app.h"
#include "tests/support/qt_environment.h"
#include "tests/support/temp_dir.h"

namespace creel::app::window_tests {

// One per test program (an inline variable: every file of the program shares it).
[[maybe_unused]] inline ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(
        new creel::testing::QtEnvironment([](QApplication& app) { ApplyLook(app); }));

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A home for the app (XDG_DATA_HOME) whose save folder "creel/Save" holds the accepted consent.
class ConsentedHome {
 public:
  ConsentedHome() {
    setenv("XDG_DATA_HOME", home_.Path().c_str(), 1);
    std::filesystem::create_directories(SaveDir());
    std::ofstream(SaveDir() / "InitInfo.ini") << "\n[info]\nisPriacy=1\n";
  }
  [[nodiscard]] std::filesystem::path SaveDir() const { return home_.Path() / "creel" / "Save"; }
  [[nodiscard]] const creel::testing::TempDir& Home() const noexcept { return home_; }

 private:
  creel::testing::TempDir home_;
};

}  // namespace creel::app::window_tests
