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
#include "tests/app/window_test_support.h"
#include "tests/logbook/logbook_support.h"
#include "tests/support/chooser_answers.h"
#include "tests/support/temp_dir.h"

namespace creel::app {
namespace {

using creel::testing::LogText;
using creel::testing::TempDir;
using window_tests::ReadFile;

// 2027-01-03 12:00:00 UTC.
constexpr std::int64_t kNoon = 1798977600;

class BackupWindow : public window_tests::WindowTest {
 protected:
  // A window on a log of `log`, with the consent given; the file chooser answers from `chooser`.
  void Open(const std::string& log) {
    WriteConsent();
    std::ofstream(LogFile(), std::ios::binary) << log;
    OpenWindow();
    chooser.Install();  // in place of the dialogs the window installed
    Settle();
  }
  std::string LogNow() const { return ReadFile(LogFile()); }
  void Click(const char* name) {
    WindowTest::Click(name);
    Settle();
  }
  // Every job's result handed over, and the trash read that opening the user panel started.
  void Settle() {
    SettleJobs();
    window->Screen().trashPanel->WaitForRead();
    QApplication::processEvents();
    window->Frame();
  }

  TempDir files;
  testing::ChooserAnswers chooser;
};

TEST_F(BackupWindow, ARestoreShowsItsPreviewAndIsUndoneByteForByte) {
  const std::string before = LogText(3);
  std::filesystem::create_directories(SaveDir());
  std::ofstream(LogFile(), std::ios::binary) << before;
  (void)logbook::MakeBackup(SaveDir().string(), logbook::BackupKind::Event, kNoon);
  const std::string now = LogText(5, "pike ");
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
  Open(LogText(2));
  const std::filesystem::path other = files.Path() / "phone.ini";
  std::ofstream(other, std::ios::binary) << LogText(4);
  chooser.answers = {other.string()};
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
  Open(LogText(1));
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
