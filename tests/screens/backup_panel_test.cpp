// Backups from the screen: the list on the user panel (newest first, local time, catches, size, a
// damaged backup's line), backing up now and the backup folder of the settings (a copy there, and
// a clear line when only the copy fails), a restore with its preview and its undo byte for byte,
// the merge of a backup file, and the automatic backups before the changes of the log.
#include "screens/backup_panel.h"

#include <gtest/gtest.h>
#include <time.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "host/file_chooser.h"
#include "logbook/backup.h"
#include "logbook/catch_log.h"
#include "screens/auto_backup.h"
#include "tests/logbook/logbook_support.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/chooser_answers.h"

namespace creel::testing {
namespace {
namespace fs = std::filesystem;

// 2027-01-03 12:00:00 UTC, and whole days after it.
constexpr std::int64_t kNoon = 1798977600;
constexpr std::int64_t kDay = 86400;

class Backups : public ScreenTest {
 protected:
  BackupPanel& Panel() { return *screen_.backupPanel; }
  // Every job's result handed over, and the trash read that opening the user panel started.
  void Settle() {
    ScreenTest::Settle();
    screen_.trashPanel->WaitForRead();
    Frame();
  }
  void Click(host::Button* button) {
    button->Click();
    Settle();
  }
  void OpenUser() {
    if (!UI().panelUser->IsVisible()) screen_.btnUser->Click();
    Settle();
  }
  void ReopenUser() {
    if (UI().panelUser->IsVisible()) screen_.btnUserClose->Click();
    OpenUser();
  }
  std::string Status() { return Text("backupStatus"); }
  std::string Log() { return ReadFile(RecordFile()).value_or("<missing>"); }
  std::vector<logbook::BackupSet> Sets() { return logbook::ListBackups(SaveDir().string()); }
  // The visible rows, each "title|details|restore offered".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < BackupPanel::kRows; ++i) {
      if (!Panel().rows[i]->IsVisible()) continue;
      rows.push_back(Panel().rowTitles[i]->Text() + "|" + Panel().rowDetails[i]->Text() + "|" +
                     (Panel().rowRestore[i]->IsVisible() ? "恢复" : "-"));
    }
    return rows;
  }
  fs::path Out(const std::string& name) { return dir_.Path() / name; }
  void TypeFolder(const std::string& text) {
    screen_.backupFolder->folderInput->SetText(text);
    Frame();
  }
  std::string FolderNote() { return screen_.backupFolder->folderNote->Text(); }

  ChooserAnswers chooser_;
};

TEST(BackupTexts, LocalTimeSizeAndPreview) {
  const struct {
    const char* zone;
    const char* text;
  } zones[] = {
      {"UTC0", "2027-01-03 12:00"}, {"CST-8", "2027-01-03 20:00"}, {"EST5", "2027-01-03 07:00"}};
  for (const auto& zone : zones) {
    ScopedEnv tz("TZ", zone.zone);
    ::tzset();
    EXPECT_EQ(BackupTimeText(kNoon), zone.text) << zone.zone;
  }
  ::tzset();
  EXPECT_EQ(BackupSizeText(0), "0 B");
  EXPECT_EQ(BackupSizeText(1023), "1023 B");
  EXPECT_EQ(BackupSizeText(1536), "1.5 KB");
  EXPECT_EQ(BackupSizeText(5872026), "5.6 MB");
  EXPECT_EQ(RestorePreviewText({120, 3, 1}), "恢复后有 120 条渔获：比现在多 3 条、少 1 条");
}

// A size is written with a point under a process locale that writes numbers with a comma.
TEST(BackupTexts, SizeWithAPointUnderACommaLocale) {
  TempDir folder;
  const std::string made = "localedef -c -i de_DE -f UTF-8 '" +
                           (folder.Path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(made.c_str()) == -1) GTEST_SKIP() << "cannot make a locale";
  setenv("LOCPATH", folder.Path().c_str(), 1);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    unsetenv("LOCPATH");
    GTEST_SKIP() << "no de_DE locale";
  }
  EXPECT_EQ(BackupSizeText(1536), "1.5 KB");
  EXPECT_EQ(BackupSizeText(5872026), "5.6 MB");
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

TEST_F(Backups, TheListIsNewestFirstWithCatchesAndSizeAndADamagedOneSaysWhy) {
  WriteFile(RecordFile(), LogText(3));
  (void)logbook::MakeBackup(SaveDir().string(), logbook::BackupKind::Event, kNoon);
  WriteFile(RecordFile(), LogText(5));
  (void)logbook::MakeBackup(SaveDir().string(), logbook::BackupKind::Daily, kNoon + kDay);
  StartWithLog("");
  OpenUser();
  const std::string size3 = BackupSizeText(LogText(3).size());
  const std::string size5 = BackupSizeText(LogText(5).size());
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{
                BackupTimeText(kNoon + kDay) + "|每日备份 · 5 条渔获 · " + size5 + "|恢复",
                BackupTimeText(kNoon) + "|手动或操作前的备份 · 3 条渔获 · " + size3 + "|恢复",
            }));
  EXPECT_EQ(Text("backupSummary"),
            "共 2 个备份，最新的在最上面。保留最近 14 个每日备份和 10 个手动或操作前的备份。");
  EXPECT_EQ(Panel().rowRestore[1]->Props().accessible_name,
            "恢复 " + BackupTimeText(kNoon) + " 的备份");

  // One byte changed in the older copy: its row says why and offers no restore.
  const std::string copy = Sets()[1].logFile;
  std::string bytes = ReadFile(copy).value();
  bytes[bytes.size() / 2] ^= 1;
  WriteFile(copy, bytes);
  ReopenUser();
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].substr(rows[0].size() - 6), "恢复");
  EXPECT_NE(
      rows[1].find("|手动或操作前的备份 · 不能恢复：备份「" + copy + "」已损坏（校验和不符）|-"),
      std::string::npos)
      << rows[1];
  Click(screen_.backupRestore[1]);  // nothing offered: nothing asked
  EXPECT_FALSE(Visible("backupConfirm"));
}

TEST_F(Backups, WithoutBackupsOneLineSaysSoAndBackingUpNowMakesOne) {
  StartWithLog("");
  OpenUser();
  EXPECT_EQ(Rows(), std::vector<std::string>{});
  EXPECT_EQ(Text("backupSummary"),
            "还没有备份。每天第一次改动渔获记录前会自动备份，也可以现在就备份。");
  Click(screen_.btnBackupNow);
  EXPECT_EQ(Status(), "还没有渔获记录，没有可备份的内容。");
  WriteFile(RecordFile(), LogText(2));
  Click(screen_.btnBackupNow);
  ASSERT_EQ(Sets().size(), 1U);
  EXPECT_EQ(Sets()[0].kind, logbook::BackupKind::Event);
  EXPECT_EQ(ReadFile(Sets()[0].logFile), LogText(2));
  EXPECT_EQ(Status(), "已备份（" + BackupTimeText(Sets()[0].time) + "）。");
  EXPECT_EQ(Rows().size(), 1U);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(Backups, AnActionWhileTheListIsReadGoesFirstAndOneWhileAnotherRunsIsRefused) {
  StartWithLog(LogText(2));
  {
    // The list's read waits for the backups' lock: it is still running when 立即备份 is clicked.
    std::unique_lock<std::mutex> held(AutoBackup::Lock());
    screen_.btnUser->Click();
    Frame();
    ASSERT_TRUE(Panel().Busy());
    screen_.btnBackupNow->Click();
  }
  Settle();
  ASSERT_EQ(Sets().size(), 1U);
  EXPECT_EQ(Status(), "已备份（" + BackupTimeText(Sets()[0].time) + "）。");
  EXPECT_EQ(Rows().size(), 1U);  // read again after it

  {
    std::unique_lock<std::mutex> held(AutoBackup::Lock());
    screen_.btnBackupNow->Click();
    Frame();
    ASSERT_TRUE(Panel().Busy());
    screen_.btnBackupMerge->Click();
    EXPECT_EQ(Status(), "请等上一个操作完成。");
    EXPECT_TRUE(chooser_.asked.empty());
  }
  Settle();
  EXPECT_EQ(Sets().size(), 2U);
}

TEST_F(Backups, ARestoreShowsWhatItDoesAsksAndIsUndoneByteForByte) {
  const std::string before = LogText(3);
  WriteFile(RecordFile(), before);
  (void)logbook::MakeBackup(SaveDir().string(), logbook::BackupKind::Event, kNoon);
  // Now: record 3 corrected; the backup holds one catch the log does not, and the other way round.
  std::string now = LogText(3);
  now.replace(now.find("fish 3"), 6, "pike 3");
  StartWithLog(now);
  OpenUser();
  Click(screen_.backupRestore[0]);
  ASSERT_TRUE(Visible("backupConfirm"));
  EXPECT_EQ(Text("backupConfirmText"), "恢复 " + BackupTimeText(kNoon) +
                                           " 的备份？恢复后有 3 条渔获：比现在多 1 条、少 1 "
                                           "条。恢复前会先备份现在的记录，恢复后可以撤销。");
  EXPECT_EQ(Log(), now);  // nothing yet
  Click(screen_.btnBackupCancel);
  EXPECT_FALSE(Visible("backupConfirm"));
  EXPECT_EQ(Log(), now);

  Click(screen_.backupRestore[0]);
  Click(screen_.btnBackupConfirm);
  EXPECT_EQ(Log(), before);
  EXPECT_EQ(Status(), "已恢复 " + BackupTimeText(kNoon) + " 的备份：现在有 3 条渔获。");
  EXPECT_TRUE(Visible("btnBackupUndo"));
  // The lists under the overlay show the restored log; the log as it was is a backup now.
  EXPECT_EQ(RowLabel(0, 1).Text(), "fish 3");
  const std::vector<logbook::BackupSet> sets = Sets();
  ASSERT_GE(sets.size(), 2U);
  EXPECT_EQ(ReadFile(sets[0].logFile), now);

  // The undo is still offered after the panel was closed and opened again.
  ReopenUser();
  EXPECT_TRUE(Visible("btnBackupUndo"));
  Click(screen_.btnBackupUndo);
  EXPECT_EQ(Log(), now);
  EXPECT_EQ(Status(), "已撤销恢复，记录回到了恢复前的样子：现在有 3 条渔获。");
  EXPECT_FALSE(Visible("btnBackupUndo"));
  EXPECT_EQ(RowLabel(0, 1).Text(), "pike 3");

  // Once the log has changed after a restore, its undo is no longer offered.
  Click(screen_.backupRestore[1]);
  Click(screen_.btnBackupConfirm);
  ASSERT_TRUE(Visible("btnBackupUndo"));
  screen_.btnUserClose->Click();
  SaveCatch("鲫鱼");
  OpenUser();
  EXPECT_FALSE(Visible("btnBackupUndo"));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(Backups, AMergeSaysHowManyWereAddedAndRefusesADamagedFile) {
  StartWithLog(LogText(3));
  std::string other = LogText(3);
  other += "[record4]\nName=新鱼\nDate=2024/2/2\nWeight=2\n";
  WriteFile(Out("other.ini"), other);
  chooser_.answers = {Out("other.ini").string(), Out("other.ini").string()};
  OpenUser();
  Click(screen_.btnBackupMerge);
  ASSERT_EQ(chooser_.asked.size(), 1U);
  EXPECT_EQ(chooser_.asked[0].purpose, host::FileChooser::Purpose::kOpen);
  EXPECT_EQ(Status(), "已从 other.ini 导入 1 条渔获（已在记录里的没有重复添加）。");
  const logbook::CatchLog log = logbook::ReadCatchLog(RecordFile().string());
  ASSERT_EQ(log.size(), 4U);
  EXPECT_EQ(log[3].name, "新鱼");
  EXPECT_EQ(RowLabel(0, 1).Text(), "新鱼");
  Click(screen_.btnBackupMerge);
  EXPECT_EQ(Status(), "other.ini 里的渔获都已在记录里，没有添加。");
  Click(screen_.btnBackupMerge);  // cancelled
  EXPECT_EQ(Status(), "已取消导入。");

  // A sidecar that does not match: nothing is added.
  WriteFile(Out("bad.ini"), other + "[record5]\nName=x\n");
  WriteFile(Out("bad.ini.sha256"), "# creel backup 1\n" + std::string(64, '0') + "  bad.ini\n");
  const std::string kept = Log();
  chooser_.answers = {Out("bad.ini").string()};
  Click(screen_.btnBackupMerge);
  EXPECT_EQ(Status(), "导入失败：备份「" + Out("bad.ini").string() + "」已损坏（校验和不符）。");
  EXPECT_EQ(Log(), kept);
}

TEST_F(Backups, TheBackupFolderIsCheckedStoredAndCopiedToAndItsFailureIsSaid) {
  StartWithLog(LogText(2));
  screen_.btnChree->Click();
  Frame();
  EXPECT_EQ(FolderNote(), "留空时只在这台设备上备份。");
  EXPECT_FALSE(screen_.btnSaveBackupFolder->IsEnabled());
  const struct {
    std::string typed;
    const char* note;
  } refused[] = {
      {Out("missing").string(), "这个文件夹不存在。"},
      {"relative/folder", "请填写完整的文件夹路径（以 / 开头）。"},
      {RecordFile().string(), "这不是文件夹。"},
      {(SaveDir() / "backups").string(), "这个文件夹不存在。"},
      {SaveDir().string(), "请选另一个文件夹：这是应用自己存放记录和备份的文件夹。"},
  };
  for (const auto& c : refused) {
    TypeFolder(c.typed);
    EXPECT_EQ(FolderNote(), c.note) << c.typed;
    EXPECT_FALSE(screen_.btnSaveBackupFolder->IsEnabled()) << c.typed;
  }
  const fs::path mirror = Out("sync");
  fs::create_directories(mirror);
  TypeFolder("  " + mirror.string() + " ");
  EXPECT_EQ(FolderNote(), "每个新备份也会复制到这个文件夹。保存后生效。");
  ASSERT_TRUE(screen_.btnSaveBackupFolder->IsEnabled());
  screen_.btnSaveBackupFolder->Click();
  EXPECT_EQ(ReadFile(SaveDir() / "Settings.ini"), "\n[backup]\nfolder=" + mirror.string() + "\n");
  EXPECT_EQ(FolderNote(), "已保存。之后的每个备份也会复制到 " + mirror.string() + "。");

  OpenUser();
  Click(screen_.btnBackupNow);
  ASSERT_EQ(Sets().size(), 1U);
  const std::string copy = (mirror / fs::path(Sets()[0].logFile).filename()).string();
  EXPECT_EQ(ReadFile(copy), LogText(2));
  EXPECT_EQ(ReadFile(copy + ".sha256"), ReadFile(Sets()[0].logFile + ".sha256"));

  // The folder gone: the local backup is still made, and one line says the copy failed.
  fs::remove_all(mirror);
  Click(screen_.btnBackupNow);
  EXPECT_EQ(Sets().size(), 2U);
  EXPECT_NE(Status().find("本机的备份已做好，但没能复制到备份文件夹：备份文件夹「" +
                          mirror.string() + "」无法使用"),
            std::string::npos)
      << Status();
  // An automatic backup says it over the notice bar.
  screen_.btnUserClose->Click();
  SaveCatch("鲫鱼");
  EXPECT_EQ(logbook::ReadCatchLog(RecordFile().string()).size(), 3U);
  ASSERT_TRUE(Visible("backupWarning"));
  EXPECT_NE(Text("backupWarningText").find("没能复制到备份文件夹"), std::string::npos);
  screen_.btnBackupWarningClose->Click();
  EXPECT_FALSE(Visible("backupWarning"));
  // So does a merge (the backup before it).
  WriteFile(Out("more.ini"), "[record1]\nName=新鱼\n");
  chooser_.answers = {Out("more.ini").string()};
  OpenUser();
  Click(screen_.btnBackupMerge);
  EXPECT_EQ(Status().rfind("已从 more.ini 导入 1 条渔获", 0), 0U) << Status();
  EXPECT_NE(Status().find("本机的备份已做好，但没能复制到备份文件夹："), std::string::npos)
      << Status();

  // Emptied, the setting is removed.
  screen_.btnUserClose->Click();
  screen_.btnChree->Click();
  TypeFolder("");
  screen_.btnSaveBackupFolder->Click();
  EXPECT_EQ(ReadFile(SaveDir() / "Settings.ini"), "\n[backup]\n");
  EXPECT_EQ(AutoBackup::Mirror(SaveDir().string()), std::nullopt);
}

TEST_F(Backups, TheFirstChangeOfTheDayIsBackedUpFirstAndOnlyOnce) {
  StartWithLog(LogText(2));
  SaveCatch("鲫鱼");
  ASSERT_EQ(Sets().size(), 1U);
  EXPECT_EQ(Sets()[0].kind, logbook::BackupKind::Daily);
  EXPECT_EQ(ReadFile(Sets()[0].logFile), LogText(2));  // the log before the save
  EXPECT_EQ(logbook::ReadCatchLog(RecordFile().string()).size(), 3U);
  SaveCatch("鲤鱼");
  EXPECT_EQ(Sets().size(), 1U);
  EXPECT_FALSE(Visible("backupWarning"));
}

TEST_F(Backups, AFailingAutomaticBackupLetsTheSaveThroughAndSaysSo) {
  StartWithLog(LogText(2));
  WriteFile(SaveDir() / "backups", "not a folder");
  SaveCatch("鲫鱼");
  EXPECT_EQ(logbook::ReadCatchLog(RecordFile().string()).size(), 3U);
  ASSERT_TRUE(Visible("backupWarning"));
  EXPECT_EQ(Text("backupWarningText").rfind("自动备份失败：", 0), 0U) << Text("backupWarningText");
  // The next change whose backup goes well takes the line away.
  fs::remove(SaveDir() / "backups");
  SaveCatch("鲤鱼");
  EXPECT_FALSE(Visible("backupWarning"));
  ASSERT_EQ(Sets().size(), 1U);
  EXPECT_EQ(logbook::ReadCatchLog(Sets()[0].logFile).size(), 3U);
}

TEST_F(Backups, EmptyingTheTrashIsBackedUpFirstAndRefusedWithoutItsBackup) {
  StartWithLog(LogText(3));
  screen_.btnList->Click();
  screen_.listOpeners[0]->Click();
  screen_.btnCatchDelete->Click();  // the day's backup first
  ASSERT_EQ(Sets().size(), 1U);
  const std::string trash = ReadFile(SaveDir() / "FishTrash.ini").value();
  OpenUser();

  // The backup cannot be made: nothing is emptied, the trash card says why.
  const fs::path folder = SaveDir() / "backups";
  fs::rename(folder, Out("aside"));
  WriteFile(folder, "not a folder");
  Click(screen_.btnTrashEmpty);
  Click(screen_.btnTrashConfirm);
  EXPECT_EQ(ReadFile(SaveDir() / "FishTrash.ini"), trash);
  EXPECT_EQ(screen_.trashPanel->Entries().size(), 1U);
  EXPECT_EQ(Text("trashStatus").rfind("没有清空：自动备份失败：", 0), 0U) << Text("trashStatus");

  fs::remove(folder);
  fs::rename(Out("aside"), folder);
  Click(screen_.btnTrashEmpty);
  Click(screen_.btnTrashConfirm);
  EXPECT_TRUE(screen_.trashPanel->Entries().empty());
  const std::vector<logbook::BackupSet> sets = Sets();
  ASSERT_EQ(sets.size(), 2U);
  EXPECT_EQ(sets[0].kind, logbook::BackupKind::Event);
  ASSERT_TRUE(sets[0].trashFile.has_value());
  EXPECT_EQ(ReadFile(*sets[0].trashFile), trash);
}

TEST_F(Backups, AnImportIsBackedUpFirst) {
  StartWithLog(LogText(2));
  WriteFile(Out("in.csv"), "number,name,date,weight\r\n7,翘嘴,2023/1/1,2\r\n");
  chooser_.answers = {Out("in.csv").string()};
  OpenUser();
  Click(screen_.btnImport);
  Click(screen_.btnImportConfirm);
  EXPECT_EQ(Text("transferStatus"), "已导入 1 条记录（第 3 号）。");
  const std::vector<logbook::BackupSet> sets = Sets();
  ASSERT_EQ(sets.size(), 2U);  // the day's and the import's
  for (const logbook::BackupSet& set : sets) EXPECT_EQ(ReadFile(set.logFile), LogText(2));
  EXPECT_EQ(sets[0].kind, logbook::BackupKind::Event);
  // The list on the panel shows them once it is opened again.
  ReopenUser();
  EXPECT_EQ(Rows().size(), 2U);
}

}  // namespace
}  // namespace creel::testing
