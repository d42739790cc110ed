// Backups in the real window: a restore from 备份与恢复 with its preview, confirmed and undone
// byte for byte; a merge from a backup file through the file chooser; the day's backup made
// before a save on the add tab; and the backup folder typed and saved on the settings tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/creel_app.h"
#include "app/palette.h"
#include "host/file_chooser.h"
#include "logbook/backup.h"
#include "screens/backup_panel.h"
#include "screens/layout.h"
#include "tests/support/qt_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/widget_lookup.h"

namespace creel::app {
namespace {

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(
        new creel::testing::QtEnvironment([](QApplication& app) { ApplyLook(app); }));

using creel::testing::TempDir;

// 2027-01-03 12:00:00 UTC.
constexpr std::int64_t kNoon = 1798977600;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Log(int count, const std::string& prefix = "fish ") {
  std::string text = "[rawdata]\ncount=" + std::to_string(count) + "\n";
  for (int n = 1; n <= count; ++n) {
    text += "[record" + std::to_string(n) + "]\nName=" + prefix + std::to_string(n) +
            "\nDate=2024/1/1\nWeight=1\n";
  }
  return text;
}

class BackupWindow : public ::testing::Test {
 protected:
  ~BackupWindow() override {
    window.reset();
    host::FileChooser::Set({});
  }

  void Open(const std::string& log) {
    setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
    std::filesystem::create_directories(SaveDir());
    std::ofstream(SaveDir() / "InitInfo.ini") << "\n[info]\nisPriacy=1\n";
    std::ofstream(SaveDir() / "FishRecord.ini", std::ios::binary) << log;
    window = std::make_unique<CreelWindow>(DefaultDataDirs());
    window->Screen().mainUI->serverEndpoint = "127.0.0.1:1";
    host::FileChooser::Set([this](const host::FileChooser::Request&) {
      if (answers.empty()) return std::string();
      std::string next = answers.front();
      answers.erase(answers.begin());
      return next;
    });
    window->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->Window()));
    Settle();
  }
  std::filesystem::path SaveDir() const { return home.Path() / "creel" / "Save"; }
  std::string LogNow() const { return ReadFile(SaveDir() / "FishRecord.ini"); }

  template <class W = QWidget>
  W* Find(const char* name) const {
    return testing::FindWidget<W>(window->Window(), name);
  }
  bool Visible(const char* name) const { return testing::WidgetVisible(window->Window(), name); }
  void Click(const char* name) {
    testing::ClickButton(window->Window(), name);
    Settle();
  }
  void Settle() {
    const MainScreen& screen = window->Screen();
    const auto busy = [&] {
      return screen.backupPanel->Busy() || screen.recordsPanel->Busy() ||
             screen.logTransfer->Busy() || screen.historyJob->Busy() || screen.trashPanel->Busy() ||
             screen.catchForm->Busy();
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      QApplication::processEvents();
      window->Frame();
    } while (busy() && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(busy());
    screen.trashPanel->WaitForRead();
    QApplication::processEvents();
    window->Frame();
  }
  // The label's text without the zero-width breaks a label that wraps inside words is given.
  QString Text(const char* name) const {
    const QLabel* label = window->Window().findChild<QLabel*>(name);
    return label != nullptr ? label->text().remove(QChar(0x200B)) : QString();
  }

  TempDir home;
  TempDir files;
  std::unique_ptr<CreelWindow> window;
  std::vector<std::string> answers;
};

TEST_F(BackupWindow, ARestoreShowsItsPreviewAndIsUndoneByteForByte) {
  const std::string before = Log(3);
  std::filesystem::create_directories(SaveDir());
  std::ofstream(SaveDir() / "FishRecord.ini", std::ios::binary) << before;
  (void)logbook::MakeBackup(SaveDir().string(), logbook::BackupKind::Event, kNoon);
  const std::string now = Log(5, "pike ");
  Open(now);
  Click("btnUser");
  ASSERT_TRUE(Visible("backupCard"));
  EXPECT_EQ(Text("backupRow0Title"), QString::fromStdString(BackupTimeText(kNoon)));
  EXPECT_TRUE(
      Text("backupRow0Details").startsWith(QString::fromUtf8("手动或操作前的备份 · 3 条渔获 · ")));
  Click("btnBackupRestore0");
  ASSERT_TRUE(Visible("backupConfirm"));
  EXPECT_TRUE(Text("backupConfirmText")
                  .contains(QString::fromUtf8("恢复后有 3 条渔获：比现在多 3 条、少 5 条")));
  EXPECT_EQ(LogNow(), now);
  Click("btnBackupConfirm");
  // The backup's bytes, but for the counter, which stays above the numbers the log had used.
  std::string restored = before;
  restored.replace(restored.find("count=3"), 7, "count=5");
  EXPECT_EQ(LogNow(), restored);
  ASSERT_TRUE(Visible("btnBackupUndo"));
  Click("btnUserClose");
  EXPECT_EQ(Find<QLabel>("row0Name")->text(), "fish 3");
  Click("btnUser");
  Click("btnBackupUndo");
  EXPECT_EQ(LogNow(), now);
  EXPECT_FALSE(Visible("btnBackupUndo"));
  EXPECT_TRUE(Text("backupStatus").startsWith(QString::fromUtf8("已撤销恢复")));
}

TEST_F(BackupWindow, AMergeFromAFileAndTheDaysBackupBeforeASave) {
  Open(Log(2));
  const std::filesystem::path other = files.Path() / "phone.ini";
  std::ofstream(other, std::ios::binary) << Log(4);
  answers = {other.string()};
  Click("btnUser");
  Click("btnBackupMerge");
  EXPECT_EQ(Text("backupStatus"),
            QString::fromUtf8("已从 phone.ini 导入 2 条渔获（已在记录里的没有重复添加）。"));
  // The merge backed up the log first (the day's backup, and one before the merge).
  EXPECT_EQ(logbook::ListBackups(SaveDir().string()).size(), 2U);
  EXPECT_TRUE(Visible("backupRow1"));
  Click("btnUserClose");

  const std::string beforeSave = LogNow();
  Click("btnAdd");
  QTest::keyClicks(Find<QLineEdit>("nameField"), "Pike");
  Settle();
  Click("btnSave");
  // Made already today: no new set, and the save went through.
  EXPECT_EQ(logbook::ListBackups(SaveDir().string()).size(), 2U);
  EXPECT_NE(LogNow(), beforeSave);
  EXPECT_FALSE(Visible("backupWarning"));
}

TEST_F(BackupWindow, TheBackupFolderIsTypedCheckedAndSaved) {
  Open(Log(1));
  Click("btnChree");
  ASSERT_TRUE(Visible("backupFolderCard"));
  auto* save = Find<QPushButton>("btnSaveBackupFolder");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->isEnabled());
  QLineEdit* input = Find<QLineEdit>("backupFolderInput");
  QTest::keyClicks(input, QString::fromStdString((files.Path() / "nowhere").string()));
  Settle();
  EXPECT_EQ(Text("backupFolderNote"), QString::fromUtf8("这个文件夹不存在。"));
  EXPECT_FALSE(save->isEnabled());
  input->clear();
  QTest::keyClicks(input, QString::fromStdString(files.Path().string()));
  Settle();
  ASSERT_TRUE(save->isEnabled());
  Click("btnSaveBackupFolder");
  EXPECT_EQ(ReadFile(SaveDir() / "Settings.ini"),
            "\n[backup]\nfolder=" + files.Path().string() + "\n");
  Click("btnUser");
  Click("btnBackupNow");
  bool copied = false;
  for (const auto& entry : std::filesystem::directory_iterator(files.Path())) {
    copied = copied || entry.path().extension() == ".sha256";
  }
  EXPECT_TRUE(copied);
}

}  // namespace
}  // namespace creel::app
