/*
 * Checks the SHA-256 code and the backups of a fishing log built on it, working on real files in a
 * temporary save folder. The backup tests write a log, call the backup functions with a fixed time
 * in seconds, then compare what is on disk and what ListBackups reports. The sets that MakeBackup
 * returns are fed on to reading, previewing, restoring and merging, so a set's id, file names and
 * sidecar must agree across all of these. Passing the time in keeps ids predictable and lets
 * rotation over weeks run at once.
 */
#include "logbook/backup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "logbook/catch_log.h"
#include "logbook/sha256.h"
#include "tests/logbook/logbook_support.h"
#include "tests/support/temp_dir.h"

namespace creel::logbook {
namespace {

using creel::testing::LogText;
using creel::testing::ReadText;
using creel::testing::TempDir;
using creel::testing::WriteText;
namespace fs = std::filesystem;

// 2027-01-03 12:00:00 UTC, and whole days after it.
constexpr std::int64_t kNoon = 1798977600;
constexpr std::int64_t kDay = 86400;

// Both ways of computing it: the processor's SHA instructions where it has them, and the
// portable code.
class Sha256Paths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Sha256::UsePortableCodeForTesting(GetParam()); }
  // The switch is static and outlives the test object, so it is put back here; otherwise later
  // tests in the same process would go on using the portable code.
  void TearDown() override { Sha256::UsePortableCodeForTesting(false); }
};

INSTANTIATE_TEST_SUITE_P(Code, Sha256Paths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Portable" : "Native"; });

TEST_P(Sha256Paths, KnownDigests) {
  // Without the instructions the false parameter would have no native code to exercise, so the run
  // is reported as skipped instead of passing for nothing.
  if (!GetParam() && !Sha256::UsesProcessorInstructions()) {
    GTEST_SKIP() << "this processor has no SHA instructions";
  }
  // SHA-256 pads with one marker byte and an eight-byte length, in 64-byte blocks. 55 bytes
  // therefore just fill one block (55 + 1 + 8 = 64), 56 spill into a second, 64 leave the padding
  // a block of its own, and 119 just fill two. A null digest means that only the whole and the
  // pieced result are compared.
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'x'), nullptr},  // lengths around the padding's edges: pieces agree
      {std::string(56, 'x'), nullptr},
      {std::string(64, 'x'), nullptr},
      {std::string(119, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    const std::string whole = Sha256Hex(c.message);
    if (c.digest != nullptr) {
      EXPECT_EQ(whole, c.digest) << c.message.size() << " bytes";
    }
    // Fed in uneven pieces, the digest is the same.
    Sha256 pieces;
    // The position moves by the step just used before the next step is worked out: 1, 4, 13, 40,
    // 24, 73 and so on, between 1 and 97. The pieces thus start and end at shifting places within
    // a block, and some span two. The last substr is cut at the end of the message, and an empty
    // message reaches Finish with no Update at all.
    for (std::size_t at = 0, step = 1; at < c.message.size();
         at += step, step = step * 3 % 97 + 1) {
      pieces.Update(std::string_view(c.message).substr(at, step));
    }
    EXPECT_EQ(Sha256::Hex(pieces.Finish()), whole) << c.message.size() << " bytes";
  }
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder and no log,
// trash or backups until it writes them.
class BackupTest : public ::testing::Test {
 protected:
  std::string Log() const { return dir_.File("FishRecord.ini"); }
  std::string Trash() const { return dir_.File("FishTrash.ini"); }
  std::string Save() const { return dir_.Path().string(); }

  TempDir dir_;
};

TEST_F(BackupTest, ABackupIsTheLogsBytesWithAChecksumThatVerifies) {
  // The byte order mark, comment and CRLF would be easy to lose if the log were parsed and written
  // out again, so they show that the backup copies raw bytes.
  const std::string text = "\xEF\xBB\xBF; a comment\r\n" + LogText(3);
  WriteText(Log(), text);
  WriteText(Trash(), "[record9]\nName=gone\n");
  const BackupResult made = MakeBackup(Save(), BackupKind::Event, kNoon);
  ASSERT_TRUE(made.set);
  EXPECT_EQ(made.set->id, "20270103-120000.event");
  EXPECT_EQ(ReadText(made.set->logFile), text);
  ASSERT_TRUE(made.set->trashFile);
  EXPECT_EQ(ReadText(*made.set->trashFile), "[record9]\nName=gone\n");
  // The sidecar is a format line, then the digest, two spaces and the copy's file name without its
  // folder.
  EXPECT_EQ(ReadText(made.set->logFile + ".sha256"),
            "# creel backup 1\n" + Sha256Hex(text) + "  FishRecord.20270103-120000.event.ini\n");

  const BackupContents contents = ReadBackup(*made.set);
  EXPECT_EQ(contents.log, text);
  EXPECT_EQ(contents.catches, 3u);
  EXPECT_EQ(ListBackups(Save()), std::vector<BackupSet>{*made.set});
}

TEST_F(BackupTest, NoLogMeansNoBackup) {
  EXPECT_FALSE(MakeBackup(Save(), BackupKind::Event, kNoon).set);
  EXPECT_TRUE(ListBackups(Save()).empty());
}

TEST_F(BackupTest, SetsInOneSecondGetTheirOwnNamesAndListNewestFirst) {
  WriteText(Log(), LogText(1));
  const BackupSet a = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  // The same second and kind would give the same id, so the second set gets "-2" before its kind
  // rather than overwriting the first.
  const BackupSet b = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  const BackupSet c = *MakeBackup(Save(), BackupKind::Daily, kNoon + 1).set;
  EXPECT_EQ(b.id, "20270103-120000-2.event");
  const std::vector<BackupSet> listed = ListBackups(Save());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, c.id);
  // Sorting by name alone would get this wrong: '-' comes before '.', so "120000-2.event" would
  // count as older than "120000.event". The suffix has to be compared as a number within its
  // second.
  EXPECT_EQ(listed[1].id, b.id);
  EXPECT_EQ(listed[2].id, a.id);

  // Of two kinds in one second (the day's backup, then one before an import), the later lists
  // first, whatever order the folder gives them in.
  const BackupSet daily = *MakeBackup(Save(), BackupKind::Daily, kNoon + 5).set;
  // The suffix is shared between kinds: the daily set already took this second, so the event set
  // becomes "-2" although its kind differs. That is what lets the two be ordered.
  const BackupSet event = *MakeBackup(Save(), BackupKind::Event, kNoon + 5).set;
  EXPECT_EQ(daily.id, "20270103-120005.daily");
  EXPECT_EQ(event.id, "20270103-120005-2.event");
  EXPECT_EQ(ListBackups(Save())[0].id, event.id);
}

TEST_F(BackupTest, RotationKeepsTheNewestOfEachKindWithinTheBudget) {
  WriteText(Log(), LogText(2));
  for (int day = 0; day < 20; ++day)
    (void)MakeBackup(Save(), BackupKind::Daily, kNoon + day * kDay);
  // The events fall on day 20, one second apart, after the daily sets of days 0 to 19. Each kind
  // has its own limit, so newer events do not push out daily sets.
  for (int n = 0; n < 12; ++n) (void)MakeBackup(Save(), BackupKind::Event, kNoon + 20 * kDay + n);
  std::size_t daily = 0, event = 0;
  for (const BackupSet& set : ListBackups(Save())) {
    (set.kind == BackupKind::Daily ? daily : event) += 1;
  }
  EXPECT_EQ(daily, 14u);
  EXPECT_EQ(event, 10u);
  // The list is newest first, so back() is the oldest set. Of days 0 to 19, the 14 kept are days 6
  // to 19.
  EXPECT_EQ(ListBackups(Save()).back().time, kNoon + 6 * kDay);  // the six oldest days went

  // A tight budget drops the oldest sets first, never the one just made.
  BackupPolicy tight;
  // Room for three copies of the log: of the 24 sets kept so far and the new one, the new one and
  // the two next newest remain.
  tight.minimumBudget = 3 * fs::file_size(Log());
  tight.budgetFactor = 1;
  const BackupSet newest =
      *MakeBackup(Save(), BackupKind::Event, kNoon + 30 * kDay, std::nullopt, tight).set;
  const std::vector<BackupSet> left = ListBackups(Save());
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left.front().id, newest.id);
  // A set goes as a whole: every file still in the folder must carry the id of a listed set, so a
  // sidecar left without its copy would fail here.
  for (const auto& entry : fs::directory_iterator(Save() + "/backups")) {
    const std::string name = entry.path().filename().string();
    bool belongs = false;
    for (const BackupSet& set : left) belongs |= name.find(set.id) != std::string::npos;
    EXPECT_TRUE(belongs) << name << " was left behind";
  }
}

TEST_F(BackupTest, TheDailyBackupIsMadeOncePerLocalDay) {
  WriteText(Log(), LogText(1));
  ASSERT_TRUE(EnsureDailyBackup(Save(), kNoon));
  // A minute after noon UTC is still the same local day wherever the offset is a whole number of
  // quarter hours, even at UTC+12, where it runs from 00:00 to 00:01. The test therefore needs no
  // fixed time zone.
  EXPECT_FALSE(EnsureDailyBackup(Save(), kNoon + 60));
  ASSERT_TRUE(EnsureDailyBackup(Save(), kNoon + kDay));
  EXPECT_EQ(ListBackups(Save()).size(), 2u);
}

TEST_F(BackupTest, ADamagedOrForeignCopyIsRefused) {
  WriteText(Log(), LogText(4));
  const BackupSet set = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  const std::string good = ReadText(set.logFile);
  const std::string sidecar = ReadText(set.logFile + ".sha256");
  const struct {
    const char* what;
    std::string copy;
    std::string sidecar;
  } cases[] = {
      {"a flipped byte", std::string(good).replace(20, 1, "X"), sidecar},
      {"truncated", good.substr(0, good.size() / 2), sidecar},
      {"a newer format", good, "# creel backup 2\n" + sidecar.substr(sidecar.find('\n') + 1)},
      {"a garbled sidecar", good, "nonsense\n"},
      {"no sidecar line", good, "# creel backup 1\n"},
  };
  for (const auto& c : cases) {
    // Both files are rewritten for each case, so no damage carries over from the one before.
    WriteText(set.logFile, c.copy);
    WriteText(set.logFile + ".sha256", c.sidecar);
    EXPECT_THROW((void)ReadBackup(set), BackupError) << c.what;
    EXPECT_THROW((void)RestoreBackup(Save(), set, kNoon + 1), BackupError) << c.what;
    // A refused restore must leave the log as it was, so the copy has to be verified before
    // anything is written over the log.
    EXPECT_EQ(ReadText(Log()), LogText(4)) << c.what;
  }
  fs::remove(set.logFile);
  // mkfifo fails if the name is taken, hence the removal first. An ordinary open of a FIFO for
  // reading waits for a writer, and none comes here, so ReadBackup has to throw rather than wait.
  ASSERT_EQ(::mkfifo(set.logFile.c_str(), 0600), 0);
  EXPECT_THROW((void)ReadBackup(set), BackupError) << "a FIFO";
}

TEST_F(BackupTest, ThePreviewCountsWhatARestoreAddsAndTakesAway) {
  WriteText(Log(), LogText(5));
  const BackupSet set = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  // Since the backup: record 5 removed, record 3 edited, records 6 and 7 added.
  std::string now = LogText(7);
  now.replace(now.find("[record5]"), now.find("[record6]") - now.find("[record5]"), "");
  now.replace(now.find("Name=fish 3"), 11, "Name=bass 3");
  WriteText(Log(), now);
  // The backup holds 5 catches. The log now holds six: 1, 2, the edited 3, 4, 6 and 7. Restoring
  // brings back 2 (the old 3 and 5) and takes away 3 (the edited 3, 6 and 7), and 6 + 2 - 3 = 5.
  // An edited catch counts on both sides.
  EXPECT_EQ(PreviewRestore(Save(), set), (RestorePreview{5, 2, 3}));
}

TEST_F(BackupTest, ARestoreCanBeUndoneByteForByte) {
  const std::string before = LogText(3);
  WriteText(Log(), before);
  const BackupSet old = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  const std::string later = LogText(3) + "[record4]\nName=pike\nDate=2024/1/2\nWeight=3\n";
  WriteText(Log(), std::string(later).replace(later.find("count=3"), 7, "count=4"));
  const std::string current = ReadText(Log());

  const BackupResult undo = RestoreBackup(Save(), old, kNoon + 10);
  // The counter may not go down: record 4 was used.
  std::string expected = before;
  // The restored log is therefore the backup's bytes except for the counter, which stays at the
  // current log's 4 instead of returning to 3.
  expected.replace(expected.find("count=3"), 7, "count=4");
  EXPECT_EQ(ReadText(Log()), expected);
  ASSERT_TRUE(undo.set);
  // The set returned by a restore holds the log as it was just before, which makes it the way
  // back.
  EXPECT_EQ(ReadText(undo.set->logFile), current);

  (void)RestoreBackup(Save(), *undo.set, kNoon + 20);
  EXPECT_EQ(ReadText(Log()), current);
}

TEST_F(BackupTest, ARestoreKeepsTheCounterAboveTheTrashsNumbers) {
  WriteText(Log(), LogText(2));
  const BackupSet old = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  WriteText(Trash(), "[record7]\nName=x\nDate=d\nWeight=1\nRemoved=2027-01-03 12:00:00\n");
  (void)RestoreBackup(Save(), old, kNoon + 1);
  // The restored log alone would give 3 as the next number. Record 7 in the trash still holds its
  // number, so the counter must pass it and a new catch cannot share it.
  EXPECT_EQ(NextRecordNumber(Log()), 8);
}

TEST_F(BackupTest, AMergeAddsOnlyTheCatchesTheLogLacks) {
  WriteText(Log(), LogText(3));
  const BackupSet set = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  // The log lost record 2 since, and gained another catch.
  WriteText(Log(),
            "[rawdata]\ncount=4\n[record1]\nName=fish 1\nDate=2024/1/1\nWeight=1.5\n"
            "[record3]\nName=fish 3\nDate=2024/1/1\nWeight=3.5\n"
            "[record4]\nName=carp\nDate=2024/2/1\nWeight=2\n");
  EXPECT_EQ(MergeBackupFile(Save(), set.logFile, kNoon + 5), 1u);
  const CatchLog merged = ReadCatchLog(Log());
  ASSERT_EQ(merged.size(), 4u);
  // Catches are matched by content, not by number. The missing "fish 2" is appended with a fresh
  // number above the log's count of 4, not put back as record 2.
  EXPECT_EQ(merged.back().number, 5);
  EXPECT_EQ(merged.back().name, "fish 2");
  // A catch that differs only in its note is another catch.
  EXPECT_EQ(merged.back().note, "");
  // Merging again adds nothing and makes no backup.
  const std::size_t sets = ListBackups(Save()).size();
  // "fish 2" is now record 5 in the log and record 2 in the backup, yet it is recognised as
  // present, so a repeated merge makes no duplicates.
  EXPECT_EQ(MergeBackupFile(Save(), set.logFile, kNoon + 6), 0u);
  EXPECT_EQ(ListBackups(Save()).size(), sets);

  // A copy whose sidecar disagrees is refused whole.
  WriteText(set.logFile, LogText(3) + "[record9]\nName=extra\n");
  const std::string log = ReadText(Log());
  EXPECT_THROW((void)MergeBackupFile(Save(), set.logFile, kNoon + 7), BackupError);
  EXPECT_EQ(ReadText(Log()), log);
}

TEST_F(BackupTest, AMergeKeepsNotesAndTellsCatchesApartByThem) {
  WriteText(Log(), "[rawdata]\ncount=1\n[record1]\nName=pike\nDate=d\nWeight=2\nNote=dawn\n");
  const BackupSet set = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  WriteText(Log(), "[rawdata]\ncount=1\n[record1]\nName=pike\nDate=d\nWeight=2\n");
  EXPECT_EQ(MergeBackupFile(Save(), set.logFile, kNoon + 1), 1u);
  const CatchLog merged = ReadCatchLog(Log());
  // Both records are number 1 with the same name, date and weight, and only the note differs. The
  // merge must add the noted one beside the other, neither skipping nor replacing it.
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[1].note, "dawn");
  EXPECT_EQ(MergeBackupFile(Save(), set.logFile, kNoon + 2), 0u);
}

TEST_F(BackupTest, ASecondFolderThatCannotBeUsedStillLeavesTheLocalBackup) {
  WriteText(Log(), LogText(2));
  TempDir mirror;
  const BackupResult good = MakeBackup(Save(), BackupKind::Event, kNoon, mirror.Path().string());
  EXPECT_FALSE(good.mirrorError);
  // The second copy lies directly in the given folder, not in a "backups" folder below it.
  EXPECT_EQ(ReadText(mirror.File("FishRecord.20270103-120000.event.ini")), LogText(2));

  // A link to itself cannot be resolved, so even looking at the path gives an error. With a folder
  // that does not exist and a plain file, that makes three ways to fail, each to be reported in
  // mirrorError without an exception and without losing the local set.
  fs::create_symlink(dir_.File("loop"), dir_.File("loop"));
  WriteText(dir_.File("plain"), "x");
  for (const std::string& folder : {dir_.File("missing"), dir_.File("loop"), dir_.File("plain")}) {
    const BackupResult made = MakeBackup(Save(), BackupKind::Event, kNoon + 1, folder);
    EXPECT_TRUE(made.set) << folder;
    EXPECT_TRUE(made.mirrorError) << folder;
  }
}

TEST_F(BackupTest, PiecesOfAnUnfinishedBackupAreNeitherListedNorKept) {
  WriteText(Log(), LogText(2));
  fs::create_directory(Save() + "/backups");
  // A crash after the copy, before its sidecar; and a killed write's temporary file.
  const std::string piece = Save() + "/backups/FishRecord.20270101-000000.daily.ini";
  const std::string temporary = Save() + "/backups/.FishRecord.20270101-000000.daily.ini.tmp12-0";
  WriteText(piece, "[rawd");
  WriteText(temporary, "[rawd");
  // A copy counts as a backup only once its sidecar is there.
  EXPECT_TRUE(ListBackups(Save()).empty());
  // Young pieces may belong to a backup in progress; old ones go with the next backup.
  (void)MakeBackup(Save(), BackupKind::Event, ::time(nullptr));
  EXPECT_TRUE(fs::exists(piece));
  // Only the modification time changes between the two MakeBackup calls, so the pieces' age is
  // taken from it and not from the date in their names. This is also why these calls pass the real
  // clock instead of kNoon.
  const struct utimbuf old { 1, 1 };
  ASSERT_EQ(::utime(piece.c_str(), &old), 0);
  ASSERT_EQ(::utime(temporary.c_str(), &old), 0);
  (void)MakeBackup(Save(), BackupKind::Event, ::time(nullptr));
  EXPECT_FALSE(fs::exists(piece));
  EXPECT_FALSE(fs::exists(temporary));
}

// A full disk (writes past a size limit fail) while backing up: the log and the older backups
// stay as they were.
TEST_F(BackupTest, AFullDiskLeavesTheLogAndOlderBackups) {
  WriteText(Log(), LogText(2));
  const BackupSet old = *MakeBackup(Save(), BackupKind::Event, kNoon).set;
  WriteText(Log(), LogText(5000));
  // The size limit is set in a child process because a lowered hard limit cannot be raised again
  // without privileges, and it would break later writes by the tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Past 4096 bytes a write would normally kill the process with SIGXFSZ. With the signal
    // ignored it fails with an error instead, as on a full disk, and MakeBackup gets to handle it.
    const struct rlimit limit { 4096, 4096 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Status 3 means the expected BackupError and 0 means no failure was noticed. _exit ends the
    // child without running the parent's exit handlers or flushing its copied output buffers a
    // second time.
    try {
      (void)MakeBackup(Save(), BackupKind::Event, kNoon + 1);
    } catch (const BackupError&) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has meaning only if the child ended by itself and was not killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadText(Log()), LogText(5000));
  // Only the older set is listed, so the copy that was cut short does not pass for a backup.
  EXPECT_EQ(ListBackups(Save()), std::vector<BackupSet>{old});
  EXPECT_EQ(ReadBackup(old).log, LogText(2));
}

}  // namespace
}  // namespace creel::logbook
