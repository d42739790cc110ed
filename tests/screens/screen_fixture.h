// Test fixture for the screens: a fresh installation in temporary folders (persistent data with
// no save directory yet, shipped data holding the build's database when there is one), the whole
// screen built from the layout, and helpers to run frames and read files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/screen_log.h"
#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "screens/layout.h"
#include "tests/support/temp_dir.h"

namespace creel::testing {

using creel::testing::TempDir;

inline std::optional<std::string> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    host::ConsoleLog::SetEchoToStderr(false);
    std::filesystem::create_directories(Shipped() / "save");
    // A real installation ships its database; without it the database check would report.
    std::filesystem::copy_file(CREEL_TEST_SHIPPED_DB, Shipped() / "save" / "SaveData.db");
    host::Paths::SetPersistentData(Persistent().string());
    host::Paths::SetShippedData(Shipped().string());
  }
  ~ScreenTest() override { host::ConsoleLog::SetEchoToStderr(true); }

  [[nodiscard]] std::filesystem::path Persistent() const { return dir_.Path() / "data"; }
  [[nodiscard]] std::filesystem::path Shipped() const { return dir_.Path() / "shipped"; }
  [[nodiscard]] std::filesystem::path SaveDir() const { return Persistent() / "Save"; }
  [[nodiscard]] std::filesystem::path RecordFile() const { return SaveDir() / "FishRecord.ini"; }
  [[nodiscard]] std::filesystem::path InitInfoFile() const { return SaveDir() / "InitInfo.ini"; }

  // Builds the screen, starts the engine and runs the first frame.
  void StartScreen() {
    screen_ = BuildMainScreen(engine_);
    // Nothing listens there: the link gives up at once instead of reaching a real server.
    screen_.mainUI->serverEndpoint = "127.0.0.1:1";
    engine_.Start();
    Frame();
  }
  void Frame() {
    clock_ += 1.0F / 60.0F;
    engine_.Frame(clock_);
  }
  [[nodiscard]] std::vector<std::string> Errors() const {
    return console_.Texts(host::ConsoleLevel::Error);
  }
  [[nodiscard]] MainUI& UI() const { return *screen_.mainUI; }
  [[nodiscard]] host::TextLabel& RowLabel(std::size_t row, std::size_t child) const {
    return *screen_.rows.at(row)->Child(child).GetWidget<host::TextLabel>();
  }

  TempDir dir_;
  host::ConsoleCapture console_;
  host::Engine engine_;
  MainScreen screen_;
  float clock_ = 0.0F;
};

}  // namespace creel::testing
