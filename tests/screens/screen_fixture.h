// Test fixture for the screens: a fresh installation in temporary folders (persistent data with
// no save directory yet, shipped data holding the build's database when there is one), the whole
// screen built from the layout, and helpers to run frames (until the panels' jobs have handed
// over their results), read files and find objects by name.
// Ownership: the fixture owns its folders (a TempDir), the engine and the screen.
// Threads: the test's main thread; the panels' jobs run on their own and hand over at a frame.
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
  // Writes the catch log (unless `log` is empty), starts the screen and puts the consent panel
  // away (it plays no part in the panels' tests).
  void StartWithLog(const std::string& log) {
    if (!log.empty()) WriteFile(RecordFile(), log);
    StartScreen();
    UI().panelPricy->SetShown(false);
  }
  void Frame() {
    clock_ += 1.0F / 60.0F;
    engine_.Frame(clock_);
  }
  // Opens the add tab, types a catch into the form (its name, weight and note) and saves it.
  void SaveCatch(const std::string& name, const std::string& weight = "",
                 const std::string& note = "") {
    screen_.btnAdd->Click();
    screen_.addPanelJob->nameField->SetText(name);
    screen_.addPanelJob->weightField->SetText(weight);
    screen_.noteField->SetText(note);
    Frame();
    screen_.btnSave->Click();
  }
  // A frame, then frames until every job of the panels has handed over what came of it (bounded).
  void Settle() {
    Frame();
    const auto busy = [&] {
      return screen_.historyJob->Busy() || screen_.recordsPanel->Busy() ||
             screen_.logTransfer->Busy() || screen_.trashPanel->Busy() ||
             screen_.catchForm->Busy() || screen_.backupPanel->Busy() || screen_.statsPanel->Busy();
    };
    for (int i = 0; i < 10000 && busy(); ++i) {
      screen_.historyJob->WaitForJob();
      screen_.recordsPanel->WaitForJob();
      screen_.logTransfer->WaitForJob();
      screen_.trashPanel->WaitForRead();
      screen_.catchForm->WaitForNames();
      screen_.backupPanel->WaitForJob();
      screen_.statsPanel->WaitForJob();
      Frame();
    }
    ASSERT_FALSE(busy());
  }
  // Whether the object of that name is there and visible.
  [[nodiscard]] bool Visible(const char* name) const {
    const host::SceneObject* object = engine_.Find(name);
    return object != nullptr && object->IsVisible();
  }
  // The text of the label of that name while it is visible; "" otherwise.
  [[nodiscard]] std::string Text(const char* name) const {
    const host::SceneObject* object = engine_.Find(name);
    return object != nullptr && object->IsVisible() ? object->GetWidget<host::TextLabel>()->Text()
                                                    : "";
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
