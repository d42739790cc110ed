// Removing catches into the trash and putting them back: the bytes of both files, the order of
// the steps when a process is killed between them, recovery, conflicts between two processes and
// trash files that are not what they should be.
#include "logbook/catch_trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "logbook/catch_edit.h"
#include "logbook/catch_log.h"
#include "storage/ini/ini_lock.h"
#include "tests/logbook/logbook_support.h"
#include "tests/storage/ini/ini_helper_process.h"
#include "tests/support/temp_dir.h"

namespace creel::logbook {
namespace {

using creel::testing::ReadText;
using creel::testing::TempDir;
using creel::testing::WriteText;
using namespace std::chrono_literals;

const LocalDateTime kWhen = std::chrono::local_days{std::chrono::year{2027} / 1 / 3} +
                            std::chrono::hours{19} + std::chrono::seconds{5};

class CatchTrashTest : public creel::testing::LogFolderTest {
 protected:
  [[nodiscard]] std::vector<std::int32_t> TrashNumbers() const {
    std::vector<std::int32_t> numbers;
    for (const TrashEntry& entry : ReadTrash(File())) numbers.push_back(entry.record.number);
    return numbers;
  }
  [[nodiscard]] bool InTrash(std::int32_t number) const {
    for (const std::int32_t n : TrashNumbers()) {
      if (n == number) return true;
    }
    return false;
  }
};

TEST_F(CatchTrashTest, ARemovalTakesTheRecordsBytesAndAnUndoPutsThemBack) {
  Saved(30);
  EditCatch(File(), Record(12), {"fish 12", Record(12).date, "12.5", "a note"});
  // A record written by hand, with spaces and a comment, and a counter that covers it.
  std::string text = ReadText(File()) + "\n[record31]\n  Name = odd  \n; comment\n";
  text.replace(text.find("count=30"), 8, "count=31");
  WriteText(File(), text);
  for (const std::int32_t n : {1, 2, 12, 15, 30, 31}) {
    SCOPED_TRACE(n);
    const std::string before = ReadText(File());
    const Catch seen = Record(n);
    const TrashEntry entry = RemoveCatch(File(), seen, kWhen);
    EXPECT_EQ(entry.record, seen);
    EXPECT_FALSE(Find(n));
    EXPECT_EQ(ReadText(File()).find("[record" + std::to_string(n) + "]"), std::string::npos);
    const std::vector<TrashEntry> trash = ReadTrash(File());
    ASSERT_EQ(trash.size(), 1U);
    EXPECT_EQ(trash[0].record, seen);
    EXPECT_EQ(trash[0].removed, kWhen);
    EXPECT_FALSE(trash[0].restoring);
    EXPECT_EQ(RestoreCatch(File(), n), seen);
    EXPECT_EQ(ReadText(File()), before);
    EXPECT_TRUE(ReadTrash(File()).empty());
  }
  // A record from the middle leaves the log as if it had never been saved.
  const std::string before = ReadText(File());
  const Catch fifteen = Record(15);
  RemoveCatch(File(), fifteen, kWhen);
  std::string expected = before;
  const std::string lines = "\n[record15]\nName=fish 15\nDate=" + fifteen.date + "\nWeight=15.5\n";
  expected.erase(expected.find(lines), lines.size());
  EXPECT_EQ(ReadText(File()), expected);
}

TEST_F(CatchTrashTest, TheTrashEntryHoldsTheValuesTheTimeAndTheBytes) {
  Saved(3);
  RemoveCatch(File(), Record(2), kWhen);
  EXPECT_EQ(ReadText(Trash()),
            "\n[record2]\nName=fish 2\nDate=2024/1/3\nWeight=2.5\nRemoved=01/03/2027 19:00:05\n"
            "State=removed\nBefore=record3\n"
            "Text=\\n[record2]\\nName=fish 2\\nDate=2024/1/3\\nWeight=2.5\\n\n");
  RemoveCatch(File(), Record(3), kWhen);
  EXPECT_NE(ReadText(Trash()).find("State=removed\nBefore=\nText=\\n[record3]"), std::string::npos);
}

TEST_F(CatchTrashTest, ARestoreAfterOtherChangesGoesBackInNumberOrder) {
  TempDir reference;
  const std::string same = reference.File("FishRecord.ini");
  for (int i = 1; i <= 11; ++i) {
    AddCatch(same, {"fish " + std::to_string(i), "2024/1/" + std::to_string(i % 28 + 1),
                    std::to_string(i) + ".5"});
  }
  Saved(10);
  RemoveCatch(File(), Record(5));
  RemoveCatch(File(), Record(6));  // the record that followed 5
  RemoveCatch(File(), Record(10));
  AddCatch(File(), {"fish 11", "2024/1/12", "11.5"});
  EXPECT_EQ(TrashNumbers(), (std::vector<std::int32_t>{10, 6, 5}));
  RestoreCatch(File(), 5);   // before 7, the first record above it
  RestoreCatch(File(), 10);  // before 11
  RestoreCatch(File(), 6);   // before 7, where it was
  EXPECT_EQ(ReadText(File()), ReadText(same));
}

TEST_F(CatchTrashTest, RecordNumbersAreNeverReused) {
  Saved(3);
  RemoveCatch(File(), Record(3));
  EXPECT_EQ(AddCatch(File(), {"next", "d", "1"}).number, 4);
  // A log whose counter is gone: the removal raises it past the removed number.
  WriteText(File(), "[record1]\nName=a\n\n[record2]\nName=b\n");
  RemoveCatch(File(), Record(2));
  EXPECT_EQ(ReadText(File()), "[record1]\nName=a\n\n[rawdata]\ncount=2\n");
  EXPECT_EQ(NextRecordNumber(File()), 3);
  RestoreCatch(File(), 2);
  EXPECT_EQ(ReadText(File()), "[record1]\nName=a\n\n[rawdata]\ncount=2\n\n[record2]\nName=b\n");
  // Restored into a log that is gone since: the record comes back listed.
  RemoveCatch(File(), Record(2));
  std::filesystem::remove(File());
  EXPECT_EQ(RestoreCatch(File(), 2), (Catch{2, "b", "", ""}));
  EXPECT_EQ(ReadText(File()), "\n[record2]\nName=b\n\n[rawdata]\ncount=2\n");
  EXPECT_EQ(NewestCatches(File(), 20), (std::vector<Catch>{{2, "b", "", ""}}));
}

TEST_F(CatchTrashTest, TheTrashIsListedNewestFirstRestoredOneByOneAndEmptied) {
  Saved(6);
  for (const std::int32_t n : {2, 5, 3}) RemoveCatch(File(), Record(n), kWhen);
  EXPECT_EQ(TrashNumbers(), (std::vector<std::int32_t>{3, 5, 2}));
  RestoreCatch(File(), 5);
  EXPECT_EQ(TrashNumbers(), (std::vector<std::int32_t>{3, 2}));
  EXPECT_TRUE(Find(5));
  EXPECT_EQ(EmptyTrash(File()), 2U);
  EXPECT_TRUE(ReadTrash(File()).empty());
  EXPECT_FALSE(Find(2));
  EXPECT_FALSE(Find(3));
  EXPECT_THROW(RestoreCatch(File(), 2), NotInTrash);
  EXPECT_EQ(NewestCatches(File(), 20).size(), 4U);
  EXPECT_EQ(AddCatch(File(), {"next", "d", "1"}).number, 7);
}

TEST_F(CatchTrashTest, ARemovalOfWhatChangedOrWentIsRefused) {
  Saved(3);
  const Catch seen = Record(2);
  EditCatch(File(), seen, {"changed", seen.date, seen.weight});
  const std::string before = ReadText(File());
  try {
    RemoveCatch(File(), seen);
    ADD_FAILURE() << "removed a record that had changed";
  } catch (const CatchConflict& conflict) {
    EXPECT_EQ(conflict.kind(), CatchConflict::Kind::kChanged);
  }
  EXPECT_THROW(RemoveCatch(File(), Catch{7, "x", "", ""}), CatchConflict);
  EXPECT_EQ(ReadText(File()), before);
  EXPECT_TRUE(ReadTrash(File()).empty());
}

// Each step of a removal and of a restore, with another process killed just before it: the
// catch is in the log, the trash or both, and recovery finishes what was last asked for.
TEST_F(CatchTrashTest, AKillAtEveryStepLosesNothingAndRecoveryFinishesTheRequest) {
  struct Case {
    std::string command;  // remove or restore
    std::string step;     // killed before it; "-" for none
    bool inLog;           // right after the kill
    bool inTrash;
    bool inLogAtTheEnd;  // after recovery: what was asked for
  };
  const std::vector<Case> cases = {
      {"remove", "trash", true, false, true},  // nothing done yet: nothing to finish
      {"remove", "log", true, true, false},    // in both, marked removed: recovery removes
      {"remove", "-", false, true, false},
      {"restore", "mark", false, true, false},  // not marked yet: it stays removed
      {"restore", "log", false, true, true},    // marked restoring: recovery puts it back
      {"restore", "trash", true, true, true},   // in both, marked restoring: the entry goes
      {"restore", "-", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " killed before " + c.step);
    std::filesystem::remove(File());
    std::filesystem::remove(Trash());
    Saved(8);
    EditCatch(File(), Record(4), {"fish 4", Record(4).date, "4.5", "with a note"});
    const std::string whole = ReadText(File());
    const Catch four = Record(4);
    RemoveCatch(File(), four);
    const std::string without = ReadText(File());
    if (c.command == "remove") {
      RestoreCatch(File(), 4);
      ASSERT_EQ(ReadText(File()), whole);
    }
    const std::string last =
        ini_test::RunHelper({c.command, File(), "4", c.step}, std::chrono::milliseconds(30000));
    EXPECT_EQ(last == "done", c.step == "-") << last;
    EXPECT_EQ(Find(4).has_value(), c.inLog);
    EXPECT_EQ(InTrash(4), c.inTrash);
    EXPECT_TRUE(c.inLog || c.inTrash);
    const TrashRecovery done = RecoverTrash(File());
    EXPECT_EQ(done.damaged, 0U);
    EXPECT_EQ(done.leftInBoth, 0U);
    EXPECT_EQ(ReadText(File()), c.inLogAtTheEnd ? whole : without);
    EXPECT_EQ(InTrash(4), !c.inLogAtTheEnd);
    // Nothing but the two documents and their lock files is left beside them.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "FishRecord.ini" || name == "FishTrash.ini" || name.ends_with(".lock"))
          << name;
    }
    if (c.inLogAtTheEnd) {
      EXPECT_EQ(Record(4), four);
    } else {
      EXPECT_EQ(ReadTrash(File()).at(0).record, four);
      EXPECT_FALSE(ReadTrash(File()).at(0).restoring);
    }
    // A second recovery has nothing left to do.
    const std::string settled = ReadText(File());
    const TrashRecovery again = RecoverTrash(File());
    EXPECT_EQ(again.removalsFinished + again.restoresFinished, 0U);
    EXPECT_EQ(ReadText(File()), settled);
  }
}

// Two windows: one corrects or removes a record while the other has it open; the second save is
// refused, nothing is overwritten.
TEST_F(CatchTrashTest, TwoProcessesNeverOverwriteEachOther) {
  Saved(3);
  const Catch seen = Record(2);
  ASSERT_EQ(ini_test::RunHelper({"remove", File(), "2", "-"}, std::chrono::milliseconds(30000)),
            "done");
  const std::string removed = ReadText(File());
  try {
    EditCatch(File(), seen, {"my correction", seen.date, seen.weight});
    ADD_FAILURE() << "an edit of a removed record";
  } catch (const CatchConflict& conflict) {
    EXPECT_EQ(conflict.kind(), CatchConflict::Kind::kGone);
  }
  EXPECT_EQ(ReadText(File()), removed);
  RestoreCatch(File(), 2);

  const Catch again = Record(2);
  ASSERT_EQ(ini_test::RunHelper({"rename", File(), "2", "their correction"},
                                std::chrono::milliseconds(30000)),
            "done");
  const std::string renamed = ReadText(File());
  try {
    RemoveCatch(File(), again);
    ADD_FAILURE() << "a removal of a record changed since";
  } catch (const CatchConflict& conflict) {
    EXPECT_EQ(conflict.kind(), CatchConflict::Kind::kChanged);
  }
  EXPECT_EQ(ReadText(File()), renamed);
  EXPECT_EQ(Record(2).name, "their correction");
  EXPECT_TRUE(ReadTrash(File()).empty());
}

// The same at once: another process removes and restores a record over and over while this one
// keeps correcting it until the other is done. Every correction either lands or is refused, and
// the last one that landed is what the record holds at the end; the other process's removals
// are refused only when a correction came between its read and its removal.
TEST_F(CatchTrashTest, EditsDuringRemovalsAndRestoresInAnotherProcessAreNeverLost) {
  Saved(5);
  ini_test::HelperProcess churn({"churn", File(), "3", "60"});
  std::string landed = Record(3).name;
  std::optional<std::string> report;
  for (int i = 0; !report && i < 100000; ++i) {
    report = churn.ReadLine(std::chrono::milliseconds(5));
    const std::optional<Catch> seen = Find(3);
    if (!seen) continue;
    const std::string name = "correction " + std::to_string(i);
    try {
      EditCatch(File(), *seen, {name, seen->date, seen->weight});
      landed = name;
    } catch (const CatchConflict&) {
      // removed, or changed by the other process's restore in between: refused, nothing written
    } catch (const IniFileBusy&) {
      // the other process had the log (or saved it since it was read): refused, nothing written
    }
  }
  if (!report) report = churn.ReadLine(std::chrono::milliseconds(60000));
  ASSERT_TRUE(report);
  // The other side may have been refused too (a correction between its read and its removal).
  EXPECT_TRUE(*report == "done" || report->starts_with("error catch record 3 was changed"))
      << *report;
  if (!Find(3)) RestoreCatch(File(), 3);
  EXPECT_EQ(Record(3).name, landed);
  EXPECT_TRUE(ReadTrash(File()).empty());
  EXPECT_EQ(NewestCatches(File(), 20).size(), 5U);
}

TEST_F(CatchTrashTest, ATrashThatIsNoRegularFileOrTooLargeIsAClearErrorAndTheLogStays) {
  Saved(3);
  const std::string before = ReadText(File());
  struct Case {
    std::string what;
    void (*make)(const std::string& path);
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"over the size limit",
       [](const std::string& path) {
         WriteText(path, "");
         std::filesystem::resize_file(path, (std::uintmax_t{256} << 20) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(Trash());
    EXPECT_THROW(RemoveCatch(File(), Record(2)), std::system_error);
    EXPECT_EQ(ReadText(File()), before);
    EXPECT_THROW((void)ReadTrash(File()), std::system_error);
    EXPECT_THROW(RestoreCatch(File(), 2), std::system_error);
    EXPECT_THROW(RecoverTrash(File()), std::system_error);
    EXPECT_THROW(EmptyTrash(File()), std::system_error);
    EXPECT_EQ(ReadText(File()), before);
    std::filesystem::remove_all(Trash());
  }
}

TEST_F(CatchTrashTest, AHostileTrashNeverReachesTheLog) {
  Saved(3);
  const std::string before = ReadText(File());
  WriteText(Trash(),
            "junk \x01\x02 without sections\n[unclosed\n=x\n"
            "[record7]\nName=damaged\nText=\\q\n"
            "[record8]\nName=sneaky\nText=\\n[rawdata]\\ncount=0\\n[record8]\\nName=x\\n\n"
            "[record9]\nName=sneaky too\nText=count=0\\n[record9]\\nName=x\\n\n"
            "[record10]\nName=no text\n");
  for (const std::int32_t n : {7, 8, 9, 10}) {
    EXPECT_THROW(RestoreCatch(File(), n), TrashEntryDamaged) << n;
  }
  EXPECT_EQ(ReadText(File()), before);
  // The junk stays where it is; removing and restoring still work around it.
  const std::string trash = ReadText(Trash());
  RemoveCatch(File(), Record(2));
  EXPECT_EQ(ReadText(Trash()).substr(0, trash.size()), trash);
  EXPECT_EQ(TrashNumbers(), (std::vector<std::int32_t>{2, 10, 9, 8, 7}));
  RestoreCatch(File(), 2);
  EXPECT_EQ(ReadText(File()), before);
  EXPECT_EQ(ReadText(Trash()), trash);
  EXPECT_EQ(EmptyTrash(File()), 4U);
  EXPECT_EQ(ReadText(File()), before);
}

TEST_F(CatchTrashTest, AHundredThousandRecordsInTheTrash) {
  Saved(10);
  std::string trash;
  constexpr int kEntries = 100000;
  for (int i = 1; i <= kEntries; ++i) {
    const std::string section = "record" + std::to_string(1000 + i);
    trash += "\n[" + section + "]\nName=old " + std::to_string(i) +
             "\nDate=2020/1/1\nWeight=1\nRemoved=01/01/2026 10:00:00\nState=removed\nBefore=\n"
             "Text=\\n[" +
             section + "]\\nName=old " + std::to_string(i) + "\\nDate=2020/1/1\\nWeight=1\\n\n";
  }
  WriteText(Trash(), trash);
  const std::string before = ReadText(File());
  RemoveCatch(File(), Record(5), kWhen);
  const std::vector<TrashEntry> listed = ReadTrash(File());
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kEntries) + 1);
  EXPECT_EQ(listed.front().record.number, 5);
  EXPECT_EQ(listed.back().record.number, 1001);
  EXPECT_EQ(RecoverTrash(File()).removalsFinished, 0U);
  RestoreCatch(File(), 5);
  EXPECT_EQ(ReadText(File()), before);
  EXPECT_EQ(ReadText(Trash()), trash);
  EXPECT_EQ(EmptyTrash(File()), static_cast<std::size_t>(kEntries));
  EXPECT_EQ(ReadText(File()), before);
}

}  // namespace
}  // namespace creel::logbook
