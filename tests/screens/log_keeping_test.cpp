// Keeping the log from the screen: the add form's date, note and quick entry, a catch's own page
// with its correction and removal, the notice that undoes a save or a removal, the trash on the
// user panel, and the list once records have been removed. Driven through the scene's buttons and
// inputs, with the files checked byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "logbook/catch_edit.h"
#include "logbook/catch_log.h"
#include "logbook/catch_trash.h"
#include "screens/short_date.h"
#include "storage/ini/ini_lock.h"
#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

// Works the running screen as a user would and then compares what is on it with what is in the
// record file and the trash file. The fixture starts each test with an empty log; Type fills the
// add form, a button saves, and File(), Trash() and Notice() tell what came of it. A test that
// writes the log itself calls ShowList before it uses the list's rows, which run from the newest
// record down. The trash, the history and the name suggestions are read in the background, so
// tests wait for them before looking. The tests at the end check date reading and failure texts
// without a screen, and a recovery that needs its files in place before the screen starts.
class LogKeeping : public ScreenTest {
 protected:
  LogKeeping() { StartWithLog(""); }
  AddPanelJob& Add() { return *screen_.addPanelJob; }
  CatchForm& Form() { return *screen_.catchForm; }
  // Sets all three fields, so leaving out the note empties it. The frame at the end lets the
  // screen react, and tests read the buttons, the hint and the suggestions right after it.
  void Type(const std::string& name, const std::string& weight, const std::string& note = "") {
    Add().nameField->SetText(name);
    Add().weightField->SetText(weight);
    screen_.noteField->SetText(note);
    Frame();
  }
  // A missing log reads as "<missing>", so it cannot be mistaken for an empty one. Trash() makes
  // no such difference.
  std::string File() { return ReadFile(RecordFile()).value_or("<missing>"); }
  std::string Trash() { return ReadFile(SaveDir() / "FishTrash.ini").value_or(""); }
  // A log of `count` records "fish1" ... written as the add panel writes them.
  void WriteLog(int count) {
    std::string log;
    for (int n = 1; n <= count; ++n) {
      // The day stays between 1 and 28, so it exists in January for any count: record 27 gets day
      // 28 and record 28 gets day 1.
      log += "\n[record" + std::to_string(n) + "]\nName=fish" + std::to_string(n) +
             "\nDate=2024/1/" + std::to_string(n % 28 + 1) + "\nWeight=" + std::to_string(n) + "\n";
      // The counter follows the first record because the first save adds it there and later
      // records are appended after it. It is written once, with the final count.
      if (n == 1) log += "\n[rawdata]\ncount=" + std::to_string(count) + "\n";
    }
    WriteFile(RecordFile(), log);
  }
  void ShowList() {
    // Goes to another tab first, so that the list is entered anew and shows what the test has just
    // written to the file.
    screen_.btnChree->Click();
    screen_.btnList->Click();
  }
  std::string Notice() {
    // A hidden bar gives "", so text left over from an earlier notice is not taken for a current
    // one.
    return screen_.noticeBar->Owner().IsVisible() ? screen_.noticeBar->text->Text() : "";
  }
  void Wait(float seconds) {
    // Only the test's clock moves; nothing sleeps. The frame lets the screen notice the new time.
    clock_ += seconds;
    Frame();
  }
  CatchPage& Page() { return *screen_.catchPage; }
};

TEST_F(LogKeeping, ASaveOnTodayWithoutANoteWritesWhatThePlainSaveWrites) {
  // The plain save, straight through the panel's own handler.
  screen_.btnAdd->Click();
  Type("鲫鱼", "1.5");
  // Calls the panel directly, past the catch form, to get the bytes that the form's own save has
  // to match.
  Add().clickSrue();
  Type("鲤鱼", "");
  Add().clickSrue();
  const std::string plain = File();
  // Both runs have to start without a record file; otherwise the second would append its catches
  // to those of the first.
  std::filesystem::remove(RecordFile());
  SaveCatch("鲫鱼", "1.5");
  SaveCatch("鲤鱼", "");
  EXPECT_EQ(File(), plain);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LogKeeping, AnEarlierDayAndANoteAreStored) {
  screen_.btnAdd->Click();
  Type("Pike", "4", "north bank 水库北岸, spinner");
  screen_.dateField->SetDay({2024, 5, 1});
  // The expected date below is formatted with the process's locale, so the test holds on machines
  // with different date formats. The note, with its Chinese text and comma, must reach the file
  // unchanged.
  screen_.btnSave->Click();
  EXPECT_EQ(File(),
            "\n[record1]\nName=Pike\nDate=" + FormatShortDate(ProcessLocaleName(), 2024, 5, 1) +
                "\nWeight=4\nNote=north bank 水库北岸, spinner\n\n[rawdata]\ncount=1\n");
  // The form is back to today and empty.
  EXPECT_EQ(screen_.dateField->Day(), LocalToday());
  EXPECT_EQ(screen_.noteField->Text(), "");
  // No day after today can be picked.
  screen_.dateField->SetDay({9000, 1, 1});
  EXPECT_EQ(screen_.dateField->Day(), LocalToday());
}

TEST_F(LogKeeping, SaveButtonsNeedANameAndAnEmptyOneSavesNothing) {
  screen_.btnAdd->Click();
  Type("", "2", "n");
  EXPECT_FALSE(screen_.btnSave->IsEnabled());
  EXPECT_FALSE(screen_.btnSaveNext->IsEnabled());
  // The buttons are clicked although they are disabled: neither click may write a file.
  screen_.btnSaveNext->Click();
  screen_.btnSave->Click();
  Form().Save();  // the handlers themselves refuse it too
  Form().SaveAndAddAnother();
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));
  // A refused save leaves the rest of the form as typed, so that only the name has to be added.
  EXPECT_EQ(Add().weightField->Text(), "2");
  EXPECT_EQ(screen_.noteField->Text(), "n");
  EXPECT_EQ(Notice(), "");
  Type("a", "2", "n");
  EXPECT_TRUE(screen_.btnSave->IsEnabled());
  EXPECT_TRUE(screen_.btnSaveNext->IsEnabled());
}

TEST_F(LogKeeping, AWeightThatDoesNotReadAsOneGetsAQuietHintAndIsSavedAsTyped) {
  screen_.btnAdd->Click();
  struct Case {
    const char* weight;
    bool hint;
  };
  // Both a point and a comma pass as the decimal sign, and an empty weight is fine. Letters, a
  // minus sign and an exponent bring up the hint.
  for (const Case c : {Case{"1.5", false}, Case{"2,25", false}, Case{"", false}, Case{"abc", true},
                       Case{"-1", true}, Case{"1e3", true}}) {
    Type("x", c.weight);
    EXPECT_EQ(!screen_.catchForm->weightHint->Text().empty(), c.hint) << c.weight;
  }
  Type("x", "about 2 kg");
  // The hint does not block the save, and the text goes into the file without being turned into a
  // number.
  screen_.btnSave->Click();
  EXPECT_NE(File().find("\nWeight=about 2 kg\n"), std::string::npos) << File();
}

TEST_F(LogKeeping, SaveAndAddAnotherKeepsTheFormOpenAndItsUndoTakesTheCatchBack) {
  screen_.btnAdd->Click();
  Type("鲫鱼", "1", "a");
  screen_.dateField->SetDay({2024, 5, 1});
  // A count is compared rather than a focus flag, so a new request shows even if the field had the
  // focus already.
  const std::uint64_t focus = Add().nameField->FocusRequests();
  screen_.btnSaveNext->Click();
  EXPECT_TRUE(UI().panelAdd->IsVisible());
  // The joined text is empty only if all three fields are.
  EXPECT_EQ(Add().nameField->Text() + Add().weightField->Text() + screen_.noteField->Text(), "");
  EXPECT_EQ(screen_.dateField->Day(), (host::CalendarDay{2024, 5, 1}));  // the same outing
  EXPECT_GT(Add().nameField->FocusRequests(), focus);
  EXPECT_EQ(Notice(), "已保存「鲫鱼」");

  Type("鲤鱼", "2");
  screen_.btnSaveNext->Click();
  EXPECT_EQ(Notice(), "已保存「鲤鱼」");
  // The notice belongs to the latest save, so this takes back the second catch and leaves the
  // first in the log.
  screen_.btnNoticeUndo->Click();
  // Out of the log, into the trash; the counter keeps its number used.
  EXPECT_EQ(File().find("鲤鱼"), std::string::npos);
  EXPECT_NE(File().find("count=2"), std::string::npos);
  EXPECT_NE(File().find("鲫鱼"), std::string::npos);
  EXPECT_NE(Trash().find("鲤鱼"), std::string::npos);
  EXPECT_FALSE(screen_.noticeBar->Owner().IsShown());
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LogKeeping, TheNoticeGoesAfterTenSecondsAndANewerOneStaysItsOwnTime) {
  SaveCatch("a", "1");
  EXPECT_EQ(Notice(), "已保存「a」");
  // "a" is saved at second 0 and "b" at second 6. At second 11 the time of "a" is over but "b" is
  // 5 seconds old and stays; at second 17 it is 11 seconds old and gone.
  Wait(6);
  SaveCatch("b", "1");
  EXPECT_EQ(Notice(), "已保存「b」");
  Wait(5);  // the first one's time is up, not the second one's
  EXPECT_EQ(Notice(), "已保存「b」");
  Wait(6);
  EXPECT_EQ(Notice(), "");
}

TEST_F(LogKeeping, ARowOpensTheCatchsPageWithEverythingItHolds) {
  WriteFile(RecordFile(),
            "[rawdata]\ncount=2\n[record1]\nName=a\nDate=d\nWeight=1\n"
            "[record2]\nName=Long name\nDate=2024/5/2\nWeight=2.5\nNote=under the bridge\n");
  ShowList();
  // Newest first: opener 0 belongs to record 2 and opener 1 to record 1.
  screen_.listOpeners[0]->Click();
  ASSERT_TRUE(screen_.panelCatch->IsVisible());
  EXPECT_EQ(Page().nameText->Text(), "Long name");
  EXPECT_EQ(Page().weightText->Text(), "重量：2.5KG");
  EXPECT_EQ(Page().dateText->Text(), "日期：2024/5/2");
  EXPECT_EQ(Page().noteText->Text(), "备注：under the bridge");
  EXPECT_EQ(Page().numberText->Text(), "第 2 条记录");
  screen_.btnCatchBack->Click();
  EXPECT_FALSE(screen_.panelCatch->IsShown());
  screen_.listOpeners[1]->Click();
  EXPECT_EQ(Page().nameText->Text(), "a");
  EXPECT_EQ(Page().noteText->Text(), "");  // no note: the line takes no room
  // A slot without a record opens nothing.
  screen_.btnCatchBack->Click();
  // Two records fill rows 0 and 1, so slot 5 is empty.
  screen_.listOpeners[5]->Click();
  EXPECT_FALSE(screen_.panelCatch->IsShown());
}

TEST_F(LogKeeping, EditRewritesTheRecordAndShowsThePageAgain) {
  WriteFile(RecordFile(),
            "[rawdata]\ncount=2\n[record1]\nName=a\nDate=d\nWeight=1\n"
            "[record2]\nName=b\nDate=e\nWeight=2\n");
  ShowList();
  // The second row is record 1, the older of the two.
  screen_.listOpeners[1]->Click();
  screen_.btnCatchEdit->Click();
  ASSERT_TRUE(UI().panelAdd->IsVisible());
  EXPECT_FALSE(screen_.panelCatch->IsShown());
  // The add form doubles as the edit form: its heading and save caption change, and the part meant
  // for adding is hidden. After the save it has to be back in its adding state, which the end of
  // this test checks.
  EXPECT_TRUE(Form().Editing());
  EXPECT_EQ(Form().heading->Text(), "修改这条渔获");
  EXPECT_EQ(screen_.btnSave->Caption(), "保存修改");
  EXPECT_FALSE(Form().addOnly->IsShown());
  EXPECT_EQ(Add().nameField->Text(), "a");
  EXPECT_EQ(Add().weightField->Text(), "1");
  // The record had no note, so the save has to add a Note line after Weight, inside the section of
  // record 1 and before record 2.
  Type("aa", "1.25", "n");
  screen_.btnSave->Click();
  // Only that record's values changed; its stored date text stays.
  EXPECT_EQ(File(),
            "[rawdata]\ncount=2\n[record1]\nName=aa\nDate=d\nWeight=1.25\nNote=n\n"
            "[record2]\nName=b\nDate=e\nWeight=2\n");
  EXPECT_TRUE(UI().panelList->IsVisible());
  ASSERT_TRUE(screen_.panelCatch->IsVisible());
  EXPECT_EQ(Page().nameText->Text(), "aa");
  // Row 1, label 1: the labels are date, name and weight, so this is the name. The list under the
  // page has to show the new value too.
  EXPECT_EQ(RowLabel(1, 1).Text(), "aa");
  EXPECT_FALSE(Form().Editing());
  EXPECT_EQ(Form().heading->Text(), "记录一条渔获");
}

TEST_F(LogKeeping, AnEditOfARecordChangedElsewhereIsRefusedAndWritesNothing) {
  WriteFile(RecordFile(), "[rawdata]\ncount=1\n[record1]\nName=a\nDate=d\nWeight=1\n");
  ShowList();
  screen_.listOpeners[0]->Click();
  screen_.btnCatchEdit->Click();
  // Another window corrects it meanwhile.
  const std::string elsewhere = "[rawdata]\ncount=1\n[record1]\nName=b\nDate=d\nWeight=1\n";
  // The edit was opened on a record named "a" and the file now says "b". Saving would overwrite
  // the other correction, so it is refused.
  WriteFile(RecordFile(), elsewhere);
  Type("c", "1");
  screen_.btnSave->Click();
  EXPECT_EQ(File(), elsewhere);
  // The form stays open with the reason on it, so the typed values are not lost.
  EXPECT_TRUE(UI().panelAdd->IsVisible());
  EXPECT_TRUE(screen_.saveWarning->Owner().IsShown());
  EXPECT_EQ(screen_.saveWarning->Text(), "没有保存：这条渔获已在别处改过");
  // Cancel goes back to the page it came from.
  screen_.btnClose->Click();
  EXPECT_FALSE(Form().Editing());
  EXPECT_TRUE(screen_.panelCatch->IsVisible());
}

TEST_F(LogKeeping, LeavingAnEditByAnotherTabEmptiesTheForm) {
  WriteFile(RecordFile(), "[rawdata]\ncount=1\n[record1]\nName=a\nDate=d\nWeight=1\n");
  ShowList();
  screen_.listOpeners[0]->Click();
  screen_.btnCatchEdit->Click();
  // Going to another tab drops the edit. If it were kept, the next catch typed into the form would
  // overwrite record 1.
  screen_.btnChree->Click();
  screen_.btnAdd->Click();
  EXPECT_FALSE(Form().Editing());
  EXPECT_EQ(Add().nameField->Text(), "");
  EXPECT_EQ(Form().heading->Text(), "记录一条渔获");
}

TEST_F(LogKeeping, RemoveThenUndoGivesTheLogBackByteForByte) {
  WriteLog(3);
  // Taken before the removal, so that the undo is compared with the whole file: the section must
  // return to its old place and not just to the end.
  const std::string before = File();
  ShowList();
  screen_.listOpeners[1]->Click();  // record 2
  screen_.btnCatchDelete->Click();
  EXPECT_FALSE(screen_.panelCatch->IsShown());
  EXPECT_EQ(File().find("[record2]"), std::string::npos);
  EXPECT_NE(Trash().find("[record2]"), std::string::npos);
  EXPECT_EQ(Notice(), "已删除「fish2」");
  // The rows were fish3, fish2, fish1. Without record 2, fish1 moves up to row 1 and row 2 is
  // hidden.
  EXPECT_EQ(RowLabel(0, 1).Text(), "fish3");
  EXPECT_EQ(RowLabel(1, 1).Text(), "fish1");
  EXPECT_FALSE(screen_.rows[2]->IsShown());
  screen_.btnNoticeUndo->Click();
  EXPECT_EQ(File(), before);
  EXPECT_EQ(RowLabel(1, 1).Text(), "fish2");
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LogKeeping, ARemovalOfARecordGoneElsewhereSaysSoAndWritesNothing) {
  WriteLog(2);
  ShowList();
  screen_.listOpeners[0]->Click();
  // Record 2 disappears from the file while its page is open, so the removal no longer finds what
  // the page shows.
  WriteFile(RecordFile(), "[rawdata]\ncount=2\n[record1]\nName=fish1\n");
  const std::string elsewhere = File();
  screen_.btnCatchDelete->Click();
  EXPECT_EQ(File(), elsewhere);
  EXPECT_TRUE(screen_.panelCatch->IsVisible());
  EXPECT_TRUE(Page().statusText->Owner().IsShown());
  // A removal that fails this way must not leave a copy in the trash either.
  EXPECT_EQ(Trash(), "");
}

TEST_F(LogKeeping, TheListShowsTheNewestTwentyStoredRecordsPastTheGaps) {
  WriteLog(25);
  ShowList();
  // Each number is on one of the twenty rows when its turn comes: the list starts as 25 to 6, and
  // 7 is still on it after 25 and 20 have gone.
  for (int number : {25, 20, 7}) {
    // Find the row of that record and remove it through its page.
    for (std::size_t i = 0; i < ListJob::kRows; ++i) {
      const auto record = screen_.listJob->RecordAt(i);
      // RecordAt may have nothing for a row, so it is tested before the number is read.
      if (record && record->number == number) {
        screen_.listOpeners[i]->Click();
        break;
      }
    }
    // Acts on the page opened in the loop above. The removal shifts the rows, which is why the
    // next number is searched for from row 0 again.
    screen_.btnCatchDelete->Click();
  }
  std::vector<int> numbers;
  for (std::size_t i = 0; i < ListJob::kRows; ++i) {
    ASSERT_TRUE(screen_.rows[i]->IsShown()) << i;
    numbers.push_back(screen_.listJob->RecordAt(i)->number);
    EXPECT_EQ(RowLabel(i, 1).Text(), "fish" + std::to_string(numbers.back()));
  }
  std::vector<int> expected;
  for (int n = 24; n >= 2; --n) {
    if (n != 20 && n != 7) expected.push_back(n);
  }
  // 24 down to 2 without 20 and 7 makes 21 numbers. Cutting to twenty drops the 2, so the last row
  // shows record 3.
  expected.resize(ListJob::kRows);
  EXPECT_EQ(numbers, expected);
}

TEST_F(LogKeeping, TheTrashListsNewestFirstRestoresOneAndEmptiesAfterAsking) {
  WriteLog(3);
  ShowList();
  screen_.listOpeners[2]->Click();  // record 1
  screen_.btnCatchDelete->Click();
  screen_.listOpeners[0]->Click();  // record 3
  screen_.btnCatchDelete->Click();
  screen_.btnUser->Click();
  TrashPanel& trash = *screen_.trashPanel;
  trash.WaitForRead();  // read off the window's thread
  // The order is that of removal, not of the record numbers: record 3 was removed last and comes
  // first. ASSERT guards the index reads that follow.
  ASSERT_EQ(trash.Entries().size(), 2U);
  EXPECT_EQ(trash.rowNames[0]->Text(), "fish3");
  EXPECT_EQ(trash.rowNames[1]->Text(), "fish1");
  EXPECT_EQ(trash.summaryText->Text(), "共 2 条，最近删除的在最上面。");
  screen_.trashRestore[1]->Click();
  EXPECT_NE(File().find("[record1]"), std::string::npos);
  // The restore makes the panel read the trash again, so the entries have to be awaited once more.
  trash.WaitForRead();
  ASSERT_EQ(trash.Entries().size(), 1U);
  EXPECT_EQ(trash.rowNames[0]->Text(), "fish3");
  EXPECT_FALSE(trash.rows[1]->IsShown());

  screen_.btnTrashEmpty->Click();
  ASSERT_TRUE(trash.confirmCard->IsVisible());
  // Asking alone deletes nothing: after a cancel the entry is still there, and only the confirm
  // button empties the trash.
  screen_.btnTrashCancel->Click();
  EXPECT_EQ(trash.Entries().size(), 1U);
  screen_.btnTrashEmpty->Click();
  screen_.btnTrashConfirm->Click();
  trash.WaitForRead();
  EXPECT_TRUE(trash.Entries().empty());
  EXPECT_FALSE(trash.emptyButton->IsShown());
  EXPECT_EQ(File().find("fish3"), std::string::npos);  // gone for good
  // The list under the panel shows the restored catch.
  screen_.btnUserClose->Click();
  EXPECT_EQ(RowLabel(0, 1).Text(), "fish2");
  EXPECT_EQ(RowLabel(1, 1).Text(), "fish1");
}

TEST_F(LogKeeping, TheNameFieldSuggestsNamesOfTheLogMostUsedFirst) {
  std::string log = "[rawdata]\ncount=14\n";
  // 鲫鱼 stands three times, 鲫花 twice and the others once. Ten different names start with 鲫, more
  // than are offered; 鲤鱼 does not and must stay out.
  const std::vector<std::string> names = {"鲫鱼", "鲫鱼", "鲫鱼", "鲫花", "鲫花", "鲤鱼", "鲫a",
                                          "鲫b",  "鲫c",  "鲫d",  "鲫e",  "鲫f",  "鲫g",  "鲫h"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    log += "[record" + std::to_string(i + 1) + "]\nName=" + names[i] + "\nDate=d\nWeight=1\n";
  }
  WriteFile(RecordFile(), log);
  ShowList();
  screen_.btnAdd->Click();  // reads the names of the log, off the window's thread
  // The names have to be in before typing, since the suggestions are taken from them.
  Form().WaitForNames();
  Type("鲫", "");
  const std::vector<std::string>& offered = Add().nameField->Suggestions();
  // Eight of the ten matching names are offered, with the two most used in front.
  ASSERT_EQ(offered.size(), 8U);
  EXPECT_EQ(offered[0], "鲫鱼");
  EXPECT_EQ(offered[1], "鲫花");
  // The exact name typed is not offered again.
  Type("鲫鱼", "");
  EXPECT_TRUE(Add().nameField->Suggestions().empty());
  Type("", "");
  EXPECT_TRUE(Add().nameField->Suggestions().empty());
  // A name saved here is offered at once.
  Type("Zander", "1");
  screen_.btnSaveNext->Click();
  // A small z finds "Zander", so the case of the letters does not matter.
  Type("z", "");
  EXPECT_EQ(Add().nameField->Suggestions(), std::vector<std::string>{"Zander"});
}

TEST_F(LogKeeping, TheTrashShowsItsNewestTwentyAndSaysHowManyThereAre) {
  WriteLog(23);
  // Removes the records directly, not through the screen, in the order 1 to 23, so fish23 is the
  // latest in the trash.
  for (const logbook::Catch& record : logbook::ReadCatchLog(RecordFile().string())) {
    logbook::RemoveCatch(RecordFile().string(), record);
  }
  screen_.btnUser->Click();
  TrashPanel& trash = *screen_.trashPanel;
  trash.WaitForRead();
  EXPECT_EQ(trash.summaryText->Text(), "共 23 条，这里列出最近删除的 20 条。");
  EXPECT_EQ(trash.rowNames[0]->Text(), "fish23");
  // Row 0 is fish23, so row 19 is fish4; fish3 to fish1 are counted in the summary but not listed.
  EXPECT_EQ(trash.rowNames[19]->Text(), "fish4");
  EXPECT_TRUE(trash.rows[19]->IsShown());
}

TEST_F(LogKeeping, ATrashThatIsNotAFileSaysSoAndLeavesTheLogAsItIs) {
  WriteLog(2);
  const std::string log = File();
  // A folder in the place of the file makes both reading and writing the trash fail, without
  // changing any file permissions.
  std::filesystem::create_directories(SaveDir() / "FishTrash.ini");
  screen_.btnUser->Click();
  TrashPanel& trash = *screen_.trashPanel;
  trash.WaitForRead();
  EXPECT_EQ(trash.summaryText->Text(), "无法读取回收站。");
  EXPECT_TRUE(trash.statusText->Owner().IsShown());
  EXPECT_FALSE(trash.emptyButton->IsShown());
  // A removal cannot reach the trash either: the page says so and the catch stays.
  screen_.btnUserClose->Click();
  ShowList();
  screen_.listOpeners[0]->Click();
  screen_.btnCatchDelete->Click();
  EXPECT_TRUE(Page().statusText->Owner().IsShown());
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // beginning of the text. The reason after it comes from the system and is not fixed.
  EXPECT_EQ(Page().statusText->Text().rfind("删除失败：", 0), 0U) << Page().statusText->Text();
  // The trash is written before the log, so a removal that fails there has not touched the log
  // yet.
  EXPECT_EQ(File(), log);
}

TEST_F(LogKeeping, AHistoryRowOpensItsCatchOverTheHistoryAndARemovalClosesBoth) {
  WriteLog(3);
  screen_.btnHistory->Click();
  // The history is filled by background jobs whose results arrive with a frame, so waiting and
  // framing take turns until the third row shows. The limit of 1000 turns makes a history that
  // never fills fail at the ASSERT below instead of hanging.
  for (int i = 0; i < 1000 && !screen_.historyRows[2]->IsShown(); ++i) {
    screen_.historyJob->WaitForJob();
    Frame();
  }
  ASSERT_TRUE(screen_.historyRows[2]->IsShown());
  // Newest first again, so the third row is record 1.
  screen_.historyOpeners[2]->Click();
  ASSERT_TRUE(screen_.panelCatch->IsVisible());
  EXPECT_TRUE(screen_.panelHistory->IsVisible());  // under the page
  EXPECT_EQ(Page().nameText->Text(), "fish1");
  screen_.btnCatchDelete->Click();
  // The notice lies under the overlays: both go, so that 撤销 can be reached.
  EXPECT_FALSE(screen_.panelCatch->IsShown());
  EXPECT_FALSE(screen_.panelHistory->IsShown());
  EXPECT_EQ(Notice(), "已删除「fish1」");
}

// A text counts as a date only in the exact form the locale writes. "5/1/2024" could be understood
// in the C locale, but it lacks the zeros and is refused; "02/30/2024" has the right form but
// names no real day.
TEST(ReadShortDate, ReadsOnlyWhatTheCultureWritesForThatDay) {
  struct Case {
    const char* locale;
    const char* text;
    std::optional<host::CalendarDay> day;
  };
  for (const Case& c : {
           Case{"C", "05/01/2024", host::CalendarDay{2024, 5, 1}},
           Case{"C", "5/1/2024", std::nullopt},  // the culture writes "05/01/2024"
           Case{"C", "02/30/2024", std::nullopt},
           Case{"C", "d", std::nullopt},
           Case{"C", "", std::nullopt},
           Case{"de_DE.UTF-8", "01.05.2024", host::CalendarDay{2024, 5, 1}},
           Case{"zh_CN.UTF-8", "2024/5/1", host::CalendarDay{2024, 5, 1}},
           Case{"zh_CN.UTF-8", "2024/5/1/7", std::nullopt},
       }) {
    // A named object, so that the locale lasts until the end of this pass; an unnamed one would be
    // gone before ReadShortDate runs.
    const ScopedEnv locale("LC_ALL", c.locale);
    EXPECT_EQ(ReadShortDate(c.text), c.day) << c.locale << " " << c.text;
  }
}

TEST_F(LogKeeping, AnEditKeepsTheStoredDateTextUnlessAnotherDayIsPicked) {
  // Written in the process's own format so that record 1's date can be read, in contrast to "long
  // ago" in record 2.
  const std::string date = FormatShortDate(ProcessLocaleName(), 2024, 5, 1);
  WriteFile(RecordFile(), "[rawdata]\ncount=2\n[record1]\nName=a\nDate=" + date +
                              "\nWeight=1\n[record2]\nName=b\nDate=long ago\nWeight=2\n");
  ShowList();
  screen_.listOpeners[0]->Click();  // record 2: a date that does not read
  screen_.btnCatchEdit->Click();
  EXPECT_EQ(Form().storedDate->Text(), "记录里的日期：long ago");
  Type("bb", "2");
  // No day was picked, so the save must keep "long ago" and not put today in its place.
  screen_.btnSave->Click();
  EXPECT_NE(File().find("Name=bb\nDate=long ago\n"), std::string::npos) << File();
  // The save has brought the page of record 2 back up, so it is closed before the next row is
  // opened.
  screen_.btnCatchBack->Click();

  screen_.listOpeners[1]->Click();  // record 1: its day is shown and can be changed
  screen_.btnCatchEdit->Click();
  // This date can be read, so the field starts on the record's day and not on today.
  EXPECT_EQ(screen_.dateField->Day(), (host::CalendarDay{2024, 5, 1}));
  screen_.dateField->SetDay({2024, 4, 30});
  screen_.btnSave->Click();
  EXPECT_NE(File().find("Name=a\nDate=" + FormatShortDate(ProcessLocaleName(), 2024, 4, 30) +
                        "\nWeight=1\n"),
            std::string::npos)
      << File();
}

TEST_F(LogKeeping, AnUndoOfASaveChangedMeanwhileSaysWhyAndKeepsTheCatch) {
  SaveCatch("a", "1");
  ASSERT_EQ(Notice(), "已保存「a」");
  // Corrected through its page before the notice was used.
  screen_.listOpeners[0]->Click();
  screen_.btnCatchEdit->Click();
  Type("b", "1");
  screen_.btnSave->Click();
  screen_.btnCatchBack->Click();
  const std::string corrected = File();
  // The notice still stands for the catch as it was saved, named "a", while the file now holds
  // "b". Undoing would remove the correction as well, so it is refused.
  screen_.btnNoticeUndo->Click();
  EXPECT_EQ(File(), corrected);
  EXPECT_EQ(Notice(), "撤销失败：这条渔获已在别处改过");
  // The failure notice has nothing to undo, so its button is hidden.
  EXPECT_FALSE(screen_.btnNoticeUndo->Owner().IsShown());
}

TEST(KeepingFailureText, SaysWhatFailedAndWhyInPlainWords) {
  // The first argument says what failed, and the reason follows after the colon, chosen by the
  // type of the exception.
  EXPECT_EQ(KeepingFailureText("恢复失败", logbook::NotInTrash(3)),
            "恢复失败：回收站里已经没有这条渔获");
  EXPECT_EQ(KeepingFailureText("恢复失败", logbook::TrashEntryDamaged(3)),
            "恢复失败：回收站里的这条记录已损坏");
  // The conflict carries a kind: a record that is gone is worded differently from one that was
  // changed.
  EXPECT_EQ(KeepingFailureText("删除失败",
                               logbook::CatchConflict(logbook::CatchConflict::Kind::kGone, 3)),
            "删除失败：这条渔获已在别处删除");
  EXPECT_EQ(
      KeepingFailureText(
          "清空失败", std::system_error(std::make_error_code(std::errc::device_or_resource_busy))),
      "清空失败：另一个程序正在使用渔获记录文件");
}

// A log that another program holds is said whole, as the form says it.
TEST(KeepingFailureText, ABusyLogAsksToTryAgainLater) {
  // The reason is the same sentence that SaveFailureText gives below, put after the prefix. The
  // exception's own text, "held", does not appear.
  EXPECT_EQ(KeepingFailureText("删除失败", IniFileBusy("held")),
            "删除失败：另一个程序正在使用渔获记录，请稍后再试");
  EXPECT_EQ(SaveFailureText(IniFileBusy("held")), "另一个程序正在使用渔获记录，请稍后再试");
}

// A removal cut short after the trash was written (the catch is in both files) is finished at
// the next start, before the list reads the log.
class LogRecoveryAtStart : public ScreenTest {};

// Unlike LogKeeping, this fixture starts no screen by itself, so the test can leave the files half
// done first and then call StartScreen.
TEST_F(LogRecoveryAtStart, AHalfDoneRemovalIsFinishedBeforeTheListShows) {
  std::string log = "\n[record1]\nName=a\nDate=d\nWeight=1\n\n[rawdata]\ncount=2\n";
  log += "\n[record2]\nName=b\nDate=d\nWeight=2\n";
  WriteFile(RecordFile(), log);
  WriteFile(InitInfoFile(), "\n[info]\nisPriacy=1\n");
  // The hook is called with the name of the step about to run. Throwing at "log" stops the removal
  // once the trash has been written and before the log changes, as if the program had been killed
  // there.
  logbook::SetTrashStepHookForTesting([](const char* step) {
    if (std::string(step) == "log") throw std::runtime_error("killed");
  });
  // The values have to match record 2 as stored: number, name, date, weight and an empty note.
  EXPECT_THROW(logbook::RemoveCatch(RecordFile().string(), {2, "b", "d", "2", ""}),
               std::runtime_error);
  // The hook stays set after the call, so it is cleared before the start; the recovery and later
  // tests must not run into it.
  logbook::SetTrashStepHookForTesting({});
  ASSERT_EQ(ReadFile(RecordFile()), log);  // still in the log, and in the trash
  StartScreen();
  // One removal was left half done. Finishing it takes record 2 out of the log, so the list shows
  // "a" alone.
  EXPECT_EQ(screen_.logRecovery->Result().removalsFinished, 1U);
  EXPECT_EQ(RowLabel(0, 1).Text(), "a");
  EXPECT_FALSE(screen_.rows[1]->IsShown());
  EXPECT_EQ(ReadFile(RecordFile())->find("[record2]"), std::string::npos);
}

}  // namespace
}  // namespace creel::testing
