// The catch panels: saving catches into the catch log (its exact bytes, the record numbering,
// what a save refuses, the one line a failed save shows) and the list of the newest twenty,
// refreshed each time it is shown, with its empty state and its cut of overlong stored texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "screens/short_date.h"
#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

class CatchPanels : public ScreenTest {
 protected:
  CatchPanels() { StartWithLog(""); }
  AddPanelJob& Add() { return *screen_.addPanelJob; }
  void Type(const std::string& name, const std::string& weight, const std::string& tips = "") {
    Add().nameField->SetText(name);
    Add().weightField->SetText(weight);
    Add().tipsField->SetText(tips);
  }
  // Opens the add tab, types a catch and presses save.
  void Save(const std::string& name, const std::string& weight, const std::string& tips = "") {
    screen_.btnAdd->Click();
    Type(name, weight, tips);
    screen_.btnSave->Click();
  }
  std::string File() { return ReadFile(RecordFile()).value_or("<missing>"); }
  // The three labels of a row slot, joined by "|".
  std::string Row(std::size_t row) {
    return RowLabel(row, 0).Text() + "|" + RowLabel(row, 1).Text() + "|" + RowLabel(row, 2).Text();
  }
  // The add card's warning line: its text while shown, "" while hidden.
  std::string Warning() {
    const host::TextLabel& warning = *screen_.saveWarning;
    return warning.Owner().IsVisible() ? warning.Text() : "";
  }
  bool EmptyStateShown() { return screen_.emptyState->IsVisible(); }
  bool RowsCardShown() { return screen_.listJob->contentPanel->IsVisible(); }
};

TEST_F(CatchPanels, FirstSaveWritesTheRecordAndTheCountAndShowsTheList) {
  Save("鲫鱼", "1.5", "south bank");
  const std::string date = ShortDateToday();
  EXPECT_EQ(File(),
            "\n[record1]\nName=鲫鱼\nDate=" + date + "\nWeight=1.5\n\n[rawdata]\ncount=1\n");
  // The panel emptied its inputs and closed; the list tab came up with the new catch.
  EXPECT_EQ(Add().nameField->Text(), "");
  EXPECT_EQ(Add().weightField->Text(), "");
  EXPECT_EQ(Add().tipsField->Text(), "");
  EXPECT_FALSE(UI().panelAdd->IsShown());
  EXPECT_TRUE(UI().panelList->IsVisible());
  EXPECT_TRUE(screen_.rows[0]->IsVisible());
  EXPECT_EQ(Row(0), date + "|鲫鱼|1.5KG");
  EXPECT_FALSE(screen_.rows[1]->IsShown());
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CatchPanels, LaterSavesRewriteTheCountAndAppendTheRecord) {
  Save("鲫鱼", "1.5");
  Save("鲤鱼", "3");
  const std::string date = ShortDateToday();
  EXPECT_EQ(File(), "\n[record1]\nName=鲫鱼\nDate=" + date +
                        "\nWeight=1.5\n\n[rawdata]\ncount=2\n\n"
                        "[record2]\nName=鲤鱼\nDate=" +
                        date + "\nWeight=3\n");
  // Newest first; two saves on one day carry the same date.
  EXPECT_EQ(Row(0), date + "|鲤鱼|3KG");
  EXPECT_EQ(Row(1), date + "|鲫鱼|1.5KG");
}

TEST_F(CatchPanels, TheDateFollowsTheCulture) {
  const ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  Save("Hecht", "4,2");
  EXPECT_TRUE(std::regex_search(File(), std::regex("\nDate=[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}\n")))
      << File();
}

TEST_F(CatchPanels, AnEmptyNameIsRefusedAndChangesNothing) {
  screen_.btnAdd->Click();
  Type("", "2", "note");
  screen_.btnSave->Click();
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));
  EXPECT_EQ(Add().weightField->Text(), "2");
  EXPECT_EQ(Add().tipsField->Text(), "note");
  EXPECT_TRUE(UI().panelAdd->IsVisible());
  EXPECT_FALSE(UI().panelList->IsShown());
  // Refused without a message: no warning line and no error.
  EXPECT_EQ(Warning(), "");
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CatchPanels, ANameOfOneSpaceIsSavedAndListsEmpty) {
  Save(" ", "0.8");
  EXPECT_NE(File().find("\nName= \n"), std::string::npos) << File();
  EXPECT_EQ(RowLabel(0, 1).Text(), "");
  EXPECT_EQ(RowLabel(0, 2).Text(), "0.8KG");
}

TEST_F(CatchPanels, AnEmptyWeightIsSavedEmptyAndListsAsTheUnitAlone) {
  Save("草鱼", "");
  EXPECT_NE(File().find("\nWeight=\n"), std::string::npos) << File();
  EXPECT_EQ(RowLabel(0, 2).Text(), "KG");
}

TEST_F(CatchPanels, TheThirdInputNeverReachesTheFile) {
  // Nor is it ever on screen: nothing typed there could be silently thrown away.
  screen_.btnAdd->Click();
  EXPECT_TRUE(UI().panelAdd->IsVisible());
  EXPECT_FALSE(Add().tipsField->Owner().IsVisible());
  Save("鳊鱼", "1", "secret-spot");
  EXPECT_EQ(File().find("secret-spot"), std::string::npos);
  EXPECT_EQ(Add().tipsField->Text(), "");
}

TEST_F(CatchPanels, ClearAndCancel) {
  screen_.btnAdd->Click();
  Type("a", "1", "t");
  screen_.btnInit->Click();
  EXPECT_EQ(Add().nameField->Text() + Add().weightField->Text() + Add().tipsField->Text(), "");
  EXPECT_TRUE(UI().panelAdd->IsVisible());

  Type("a", "1", "t");
  screen_.btnClose->Click();
  EXPECT_EQ(Add().nameField->Text() + Add().weightField->Text() + Add().tipsField->Text(), "");
  EXPECT_FALSE(UI().panelAdd->IsShown());
  EXPECT_TRUE(UI().panelList->IsVisible());  // the content area is not left empty
  EXPECT_FALSE(std::filesystem::exists(RecordFile()) && File().find("Name=") != std::string::npos);
}

struct ManyCase {
  int saved;
  int newest;  // record shown in the first row
  int oldest;  // record shown in the twentieth row
};

class CatchListMany : public CatchPanels, public ::testing::WithParamInterface<ManyCase> {};

TEST_P(CatchListMany, TheListShowsTheNewestTwentyNewestFirst) {
  for (int i = 1; i <= GetParam().saved; ++i) Save("fish" + std::to_string(i), std::to_string(i));
  for (int row = 0; row < 20; ++row) {
    const int record = GetParam().newest - row;
    EXPECT_TRUE(screen_.rows[static_cast<std::size_t>(row)]->IsShown()) << row;
    EXPECT_EQ(RowLabel(static_cast<std::size_t>(row), 1).Text(), "fish" + std::to_string(record))
        << row;
    EXPECT_EQ(RowLabel(static_cast<std::size_t>(row), 2).Text(), std::to_string(record) + "KG")
        << row;
  }
  EXPECT_EQ(RowLabel(19, 1).Text(), "fish" + std::to_string(GetParam().oldest));
  // The oldest records stay in the file.
  EXPECT_NE(File().find("\n[record1]\nName=fish1\n"), std::string::npos);
  EXPECT_NE(File().find("\ncount=" + std::to_string(GetParam().saved) + "\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Counts, CatchListMany,
                         ::testing::Values(ManyCase{21, 21, 2}, ManyCase{25, 25, 6}));

TEST_F(CatchPanels, TheListRefreshesEachTimeItIsShown) {
  WriteFile(RecordFile(), "[rawdata]\ncount=1\n[record1]\nName=a\nDate=d\nWeight=1\n");
  screen_.btnList->Click();
  EXPECT_EQ(Row(0), "d|a|1KG");
  WriteFile(RecordFile(),
            "[rawdata]\ncount=2\n[record1]\nName=a\nDate=d\nWeight=1\n"
            "[record2]\nName=b\nDate=e\nWeight=2\n");
  screen_.btnList->Click();  // already shown: no refresh
  EXPECT_EQ(Row(0), "d|a|1KG");
  screen_.btnChree->Click();
  screen_.btnList->Click();
  EXPECT_EQ(Row(0), "e|b|2KG");
  EXPECT_EQ(Row(1), "d|a|1KG");
}

// A record whose section is there lists its missing keys as empty labels; a number whose section
// is gone (a removed catch) takes no row.
TEST_F(CatchPanels, AMissingKeyListsEmptyAMissingSectionTakesNoRow) {
  WriteFile(RecordFile(), "[rawdata]\ncount=3\n[record3]\nName=c\n[record1]\nDate=d\n");
  screen_.btnList->Click();
  EXPECT_EQ(Row(0), "|c|KG");
  EXPECT_EQ(Row(1), "d||KG");
  EXPECT_FALSE(screen_.rows[2]->IsShown());
  EXPECT_FALSE(screen_.rows[3]->IsShown());
  EXPECT_EQ(screen_.listJob->RecordAt(1)->number, 1);
  EXPECT_FALSE(screen_.listJob->RecordAt(2).has_value());
}

TEST_F(CatchPanels, ANonPositiveOrUnreadableCountListsNothing) {
  for (const char* count : {"0", "-4", "many", ""}) {
    WriteFile(RecordFile(), std::string("[rawdata]\ncount=") + count + "\n[record1]\nName=a\n");
    screen_.btnChree->Click();
    screen_.btnList->Click();
    EXPECT_FALSE(screen_.rows[0]->IsShown()) << count;
  }
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// A damaged or missing counter never lets a save overwrite a stored catch: the new record comes
// after the counter and after every record already in the file.
struct NumberCase {
  const char* file;
  const char* newSection;
  const char* count;
};

class CatchNumbering : public CatchPanels, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(CatchNumbering, ASaveNeverOverwritesAStoredRecord) {
  const std::string before = GetParam().file;
  WriteFile(RecordFile(), before);
  Save("new", "9");
  const std::string file = File();
  const std::string block = std::string("\n[") + GetParam().newSection +
                            "]\nName=new\nDate=" + ShortDateToday() + "\nWeight=9\n";
  EXPECT_NE(file.find(block), std::string::npos) << file;
  EXPECT_EQ(file.find("Name=new\n"), file.rfind("Name=new\n")) << file;
  EXPECT_NE(file.find(std::string("\ncount=") + GetParam().count + "\n"), std::string::npos)
      << file;
  // Every stored line but the counter is still there.
  std::size_t start = 0;
  while (start < before.size()) {
    const std::size_t end = before.find('\n', start);
    const std::string line = before.substr(start, end - start);
    if (line.rfind("count=", 0) != 0) {
      EXPECT_NE(file.find(line + "\n"), std::string::npos) << line;
    }
    start = end + 1;
  }
  EXPECT_EQ(RowLabel(0, 1).Text(), "new");
}

INSTANTIATE_TEST_SUITE_P(
    Files, CatchNumbering,
    ::testing::Values(
        NumberCase{"[record1]\nName=old1\n[record2]\nName=old2\n[record3]\nName=old3\n", "record4",
                   "4"},
        NumberCase{"[rawdata]\ncount=abc\n[record7]\nName=old7\n", "record8", "8"},
        NumberCase{"[rawdata]\ncount=2\n[record1]\nName=a\n[record2]\nName=b\n[record5]\nName=e\n",
                   "record6", "6"},
        NumberCase{"[rawdata]\ncount=10\n[record1]\nName=a\n", "record11", "11"},
        // Sections that only look like records do not count.
        NumberCase{"[rawdata]\ncount=1\n[record1]\nName=a\n[record9x]\n[Record30]\n[record]\n",
                   "record2", "2"},
        // Numbers past the counter's range can never be listed: they do not use up the numbers.
        NumberCase{"[rawdata]\ncount=2\n[record1]\nName=a\n[record2]\nName=b\n"
                   "[record1099511627776]\nName=x\n",
                   "record3", "3"},
        NumberCase{
            "[rawdata]\ncount=1\n[record1]\nName=a\n[record2147483648]\nName=x\n[record5]\nName=e\n"
            "[record99999999999999999999999]\n",
            "record6", "6"},
        NumberCase{"[rawdata]\ncount=1\n[record1]\nName=a\n[record99999999999x]\n", "record2", "2"},
        // The list reads "record7", never "record007"; a negative counter is no record number.
        NumberCase{"[rawdata]\ncount=1\n[record1]\nName=a\n[record007]\nName=z\n", "record2", "2"},
        NumberCase{"[rawdata]\ncount=-5\n", "record1", "1"}));

TEST_F(CatchPanels, ASaveThatCannotWriteKeepsTheUsersText) {
  std::filesystem::remove_all(SaveDir());
  screen_.btnAdd->Click();
  Type("鲈鱼", "2", "t");
  screen_.btnSave->Click();
  EXPECT_EQ(Errors().size(), 1U);
  EXPECT_EQ(Add().nameField->Text(), "鲈鱼");
  EXPECT_EQ(Add().weightField->Text(), "2");
  EXPECT_EQ(Add().tipsField->Text(), "t");
  EXPECT_TRUE(UI().panelAdd->IsVisible());
}

TEST_F(CatchPanels, NoFreeRecordNumberLeftIsReportedNotWrapped) {
  WriteFile(RecordFile(), "[rawdata]\ncount=2147483647\n");
  Save("x", "1");
  EXPECT_EQ(Errors().size(), 1U);
  EXPECT_EQ(File(), "[rawdata]\ncount=2147483647\n");
  EXPECT_EQ(Add().nameField->Text(), "x");
}

TEST_F(CatchPanels, TheEmptyListSaysSoAndLeadsToTheAddTabUntilTheFirstSave) {
  screen_.btnList->Click();
  EXPECT_TRUE(EmptyStateShown());
  EXPECT_FALSE(RowsCardShown());
  screen_.btnEmptyAdd->Click();
  EXPECT_TRUE(UI().panelAdd->IsVisible());
  EXPECT_FALSE(UI().panelList->IsShown());

  Type("鲫鱼", "1.5");
  screen_.btnSave->Click();
  EXPECT_TRUE(UI().panelList->IsVisible());
  EXPECT_FALSE(screen_.emptyState->IsShown());
  EXPECT_TRUE(RowsCardShown());
  EXPECT_TRUE(screen_.rows[0]->IsVisible());

  // A log whose counter is back at 0 is empty again; the filled slot is left as it was.
  WriteFile(RecordFile(), "[rawdata]\ncount=0\n");
  screen_.btnChree->Click();
  screen_.btnList->Click();
  EXPECT_TRUE(EmptyStateShown());
  EXPECT_FALSE(RowsCardShown());
  EXPECT_TRUE(screen_.rows[0]->IsShown());
  EXPECT_EQ(RowLabel(0, 1).Text(), "鲫鱼");
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(CatchPanels, OverlongStoredTextsListCutToTwoHundredCharacters) {
  std::string name;
  for (int i = 0; i < 50000; ++i) name += "鱼";
  std::string head;
  for (int i = 0; i < 200; ++i) head += "鱼";
  WriteFile(RecordFile(), "[rawdata]\ncount=1\n[record1]\nName=" + name +
                              "\nDate=d\nWeight=" + std::string(50000, '7') + "\n");
  screen_.btnList->Click();
  EXPECT_EQ(RowLabel(0, 1).Text(), head + "…");
  EXPECT_EQ(RowLabel(0, 2).Text(), std::string(200, '7') + "…KG");
  EXPECT_EQ(RowLabel(0, 0).Text(), "d");
  // A name of exactly the limit is shown whole.
  WriteFile(RecordFile(), "[rawdata]\ncount=1\n[record1]\nName=" + head + "\n");
  screen_.btnChree->Click();
  screen_.btnList->Click();
  EXPECT_EQ(RowLabel(0, 1).Text(), head);
}

// A save that fails says so in one line on the add card, keeps what was typed and still leaves
// its error line in the console log; once the cause is gone the next save goes through and the
// line goes away.
struct FailCase {
  const char* what;
  std::function<void(const std::filesystem::path& saveDir)> breakIt;
  const char* shown;
};

// Another process's lock on the catch log: a lock of a descriptor of its own, which the stores
// of this process do not share (the last one is let go when the next is taken).
void HoldTheLogLikeAnotherProcess(const std::filesystem::path& save) {
  static int holder = -1;
  if (holder >= 0) ::close(holder);
  holder = ::open((save / ".FishRecord.ini.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
}

// Another program holding the log never hides it: the list reads the file as it is, at once.
TEST_F(CatchPanels, TheListShowsWhileAnotherProgramHoldsTheLog) {
  WriteFile(RecordFile(), "[rawdata]\ncount=1\n[record1]\nName=carp\nDate=d\nWeight=2\n");
  HoldTheLogLikeAnotherProcess(SaveDir());
  screen_.btnList->Click();
  EXPECT_EQ(RowLabel(0, 1).Text(), "carp");
  EXPECT_EQ(RowLabel(0, 2).Text(), "2KG");
}

class CatchSaveFailure : public CatchPanels, public ::testing::WithParamInterface<FailCase> {};

TEST_P(CatchSaveFailure, ShowsOneLineKeepsTheInputsAndClearsOnTheNextSave) {
  GetParam().breakIt(SaveDir());
  screen_.btnAdd->Click();
  Type("鲈鱼", "2", "t");
  screen_.btnSave->Click();
  EXPECT_EQ(Warning(), GetParam().shown) << GetParam().what;
  EXPECT_EQ(Warning().find('\n'), std::string::npos);
  EXPECT_TRUE(screen_.saveWarning->Owner().Props().elide);  // one line, however narrow
  EXPECT_EQ(Errors().size(), 1U);
  EXPECT_EQ(Add().nameField->Text(), "鲈鱼");
  EXPECT_EQ(Add().weightField->Text(), "2");
  EXPECT_EQ(Add().tipsField->Text(), "t");
  EXPECT_TRUE(UI().panelAdd->IsVisible());

  std::filesystem::remove_all(SaveDir());
  std::filesystem::create_directories(SaveDir());
  screen_.btnAdd->Click();
  screen_.btnSave->Click();
  EXPECT_EQ(Warning(), "");
  EXPECT_EQ(Errors().size(), 1U);
  EXPECT_TRUE(UI().panelList->IsVisible());
  EXPECT_EQ(RowLabel(0, 1).Text(), "鲈鱼");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, CatchSaveFailure,
    ::testing::Values(
        FailCase{"the save folder is a file",
                 [](const std::filesystem::path& save) {
                   std::filesystem::remove_all(save);
                   WriteFile(save, "not a folder");
                 },
                 "保存失败：找不到保存文件夹"},
        FailCase{"the save folder is gone",
                 [](const std::filesystem::path& save) { std::filesystem::remove_all(save); },
                 "保存失败：找不到保存文件夹"},
        FailCase{"the catch log is a folder",
                 [](const std::filesystem::path& save) {
                   std::filesystem::create_directories(save / "FishRecord.ini");
                 },
                 "保存失败：渔获记录文件不是普通文件"},
        FailCase{"another program holds the catch log",
                 [](const std::filesystem::path& save) { HoldTheLogLikeAnotherProcess(save); },
                 "另一个程序正在使用渔获记录，请稍后再试"},
        FailCase{"no record number is left",
                 [](const std::filesystem::path& save) {
                   WriteFile(save / "FishRecord.ini", "[rawdata]\ncount=2147483647\n");
                 },
                 "保存失败：记录编号已用完"}));

TEST_F(CatchPanels, ClearAndCancelTakeTheWarningAway) {
  WriteFile(RecordFile(), "[rawdata]\ncount=2147483647\n");
  for (host::Button* button : {screen_.btnInit, screen_.btnClose}) {
    screen_.btnAdd->Click();
    Type("x", "1");
    screen_.btnSave->Click();
    ASSERT_NE(Warning(), "");
    button->Click();
    EXPECT_FALSE(screen_.saveWarning->Owner().IsShown()) << button->Owner().Name();
  }
}

}  // namespace
}  // namespace creel::testing
