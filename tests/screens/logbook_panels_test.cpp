// The panels over the whole catch log: the history (order, search as one types, pages, 25 and
// 100,000 records, missing keys), the personal records in the user panel, and export and import
// through the file chooser (the confirmation step, refusals, a failing save, the round trip).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/file_chooser.h"
#include "host/widgets.h"
#include "logbook/catch_log.h"
#include "screens/log_transfer.h"
#include "tests/logbook/logbook_support.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/chooser_answers.h"
#include "tests/support/file_size_limit.h"

namespace creel::testing {
namespace {

class LogbookPanels : public ScreenTest {
 protected:
  HistoryJob& History() { return *screen_.historyJob; }
  void OpenHistory() {
    screen_.btnHistory->Click();
    Settle();
  }
  void Search(const std::string& text) {
    History().searchField->SetText(text);
    Settle();
  }
  // The visible history rows, each "date|name|weight".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (host::SceneObject* row : screen_.historyRows) {
      if (!row->IsVisible()) continue;
      std::string text;
      for (std::size_t i = 0; i < 3; ++i) {
        text += (i ? "|" : "") + row->Child(i).GetWidget<host::TextLabel>()->Text();
      }
      rows.push_back(text);
    }
    return rows;
  }
  std::string Count() { return History().countText->Text(); }
  std::string Page() {
    return History().pageText->Owner().IsVisible() ? History().pageText->Text() : "";
  }
  void OpenUser() {
    if (!UI().panelUser->IsVisible()) screen_.btnUserClose->Click();  // the toggle
    Settle();
  }
};

TEST_F(LogbookPanels, HistoryListsEveryRecordNewestFirstWithMissingKeysEmpty) {
  StartWithLog(
      "[rawdata]\ncount=3\n[record1]\nName=鲫鱼\nDate=2024/5/1\nWeight=1.5\n[record2]\nDate=2024/5/"
      "2\n"
      "[record3]\nName=翘嘴\n");
  EXPECT_FALSE(History().Owner().IsShown());
  OpenHistory();
  EXPECT_TRUE(History().Owner().IsVisible());
  EXPECT_TRUE(History().Owner().Props().overlay);
  ASSERT_NE(History().Owner().Props().escape, nullptr);
  EXPECT_EQ(History().Owner().Props().escape->Owner().Name(), "btnHistoryClose");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"|翘嘴|KG", "2024/5/2||KG", "2024/5/1|鲫鱼|1.5KG"}));
  EXPECT_EQ(Count(), "共 3 条记录，最新的在最上面。");
  EXPECT_EQ(Page(), "第 1 / 1 页");
  EXPECT_FALSE(Visible("btnHistoryPrev"));
  EXPECT_FALSE(Visible("btnHistoryNext"));
  screen_.btnHistoryClose->Click();
  EXPECT_FALSE(History().Owner().IsShown());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LogbookPanels, HistoryOfTwentyFiveRecordsHasTwoPages) {
  StartWithLog(LogText(25));
  OpenHistory();
  ASSERT_EQ(Rows().size(), 20U);
  EXPECT_EQ(Rows().front(), "2024/1/1|fish 25|25.5KG");
  EXPECT_EQ(Rows().back(), "2024/1/1|fish 6|6.5KG");
  EXPECT_EQ(Page(), "第 1 / 2 页");
  EXPECT_TRUE(Visible("btnHistoryNext"));
  screen_.btnHistoryNext->Click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/1/1|fish 5|5.5KG", "2024/1/1|fish 4|4.5KG",
                                              "2024/1/1|fish 3|3.5KG", "2024/1/1|fish 2|2.5KG",
                                              "2024/1/1|fish 1|1.5KG"}));
  EXPECT_EQ(Page(), "第 2 / 2 页");
  EXPECT_FALSE(Visible("btnHistoryNext"));
  EXPECT_TRUE(Visible("btnHistoryPrev"));
  screen_.btnHistoryNext->Click();  // nothing past the last page
  EXPECT_EQ(History().Page(), 1U);
  screen_.btnHistoryPrev->Click();
  EXPECT_EQ(Rows().front(), "2024/1/1|fish 25|25.5KG");
}

TEST_F(LogbookPanels, SearchFiltersAsOneTypesAndGoesBackToTheFirstPage) {
  StartWithLog(
      "[rawdata]\ncount=4\n[record1]\nName=Pike\n[record2]\nName=鲫鱼\n[record3]\nName=northern "
      "PIKE\n"
      "[record4]\nName=大鲫鱼\n");
  OpenHistory();
  Search("pi");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"|northern PIKE|KG", "|Pike|KG"}));
  EXPECT_EQ(Count(), "名字里含有“pi”的记录有 2 条。");
  Search("鲫");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"|大鲫鱼|KG", "|鲫鱼|KG"}));
  Search("鲤");
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Count(), "没有名字里含有“鲤”的记录。");
  EXPECT_EQ(Page(), "");  // no pager without matches
  Search("");
  EXPECT_EQ(Rows().size(), 4U);
  // Reopening reads the file again and starts with an empty search.
  Search("pike");
  screen_.btnHistoryClose->Click();
  logbook::AppendCatches(RecordFile().string(), {{"Pike 2", "", "9"}});
  OpenHistory();
  EXPECT_EQ(History().searchField->Text(), "");
  EXPECT_EQ(Rows().front(), "|Pike 2|9KG");
}

// Typing narrows the matches shown; taking characters away, changing one or pasting another
// text searches the whole log again.
TEST_F(LogbookPanels, TypingAndDeletingInTheSearchShowWhatAFreshSearchShows) {
  StartWithLog(
      "[rawdata]\ncount=5\n[record1]\nName=Pike\n[record2]\nName=Spike\n[record3]\nName=pine\n"
      "[record4]\nName=PIKE 2\n[record5]\nName=carp\n");
  OpenHistory();
  const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
      {"p", {"|carp|KG", "|PIKE 2|KG", "|pine|KG", "|Spike|KG", "|Pike|KG"}},
      {"pi", {"|PIKE 2|KG", "|pine|KG", "|Spike|KG", "|Pike|KG"}},
      {"pik", {"|PIKE 2|KG", "|Spike|KG", "|Pike|KG"}},
      {"Pike ", {"|PIKE 2|KG"}},
      {"pi", {"|PIKE 2|KG", "|pine|KG", "|Spike|KG", "|Pike|KG"}},
      {"pin", {"|pine|KG"}},
      {"spin", {}},
      {"arp", {"|carp|KG"}},
      {"", {"|carp|KG", "|PIKE 2|KG", "|pine|KG", "|Spike|KG", "|Pike|KG"}},
  };
  for (const auto& [text, rows] : steps) {
    Search(text);
    EXPECT_EQ(Rows(), rows) << text;
  }
}

TEST_F(LogbookPanels, HistoryOfAHundredThousandRecordsKeepsTwentyRowWidgets) {
  StartWithLog(LogText(100000));
  const std::size_t objectsBefore = [&] {
    std::size_t n = 0;
    screen_.root->ForEach([&](host::SceneObject&) { ++n; });
    return n;
  }();
  OpenHistory();
  EXPECT_EQ(Count(), "共 100000 条记录，最新的在最上面。");
  EXPECT_EQ(Page(), "第 1 / 5000 页");
  EXPECT_EQ(Rows().front(), "2024/1/1|fish 100000|100000.5KG");
  Search("FISH 1");
  EXPECT_EQ(History().Matches(), 11112U);  // 1, 10-19, 100-199, ... 10000-19999, 100000
  Search("fish 77777");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2024/1/1|fish 77777|77777.5KG"}));
  Search("");
  // The oldest is reachable, page by page.
  for (std::size_t i = 0; i < 4999; ++i) History().NextPage();
  EXPECT_EQ(Rows().back(), "2024/1/1|fish 1|1.5KG");
  std::size_t objectsAfter = 0;
  screen_.root->ForEach([&](host::SceneObject&) { ++objectsAfter; });
  EXPECT_EQ(objectsAfter, objectsBefore);
}

TEST_F(LogbookPanels, EmptyAndUnreadableLogsSaySoInOneLine) {
  StartWithLog("");
  OpenHistory();
  EXPECT_EQ(Count(), "还没有渔获记录。");
  EXPECT_TRUE(Rows().empty());
  screen_.btnHistoryClose->Click();
  // A folder where the log should be.
  std::filesystem::remove(RecordFile());
  std::filesystem::create_directories(RecordFile());
  OpenHistory();
  EXPECT_EQ(Count(), "读取失败：这不是普通文件");
  EXPECT_FALSE(Errors().empty());
  OpenUser();
  EXPECT_EQ(Text("recordsSummary"), "读取渔获记录失败：这不是普通文件");
  EXPECT_FALSE(Visible("recordsDetails"));
}

TEST_F(LogbookPanels, PersonalRecordsAreReadEachTimeTheUserPanelOpens) {
  StartWithLog("");
  UI().ClickUserPanel();
  Settle();
  EXPECT_EQ(Text("recordsSummary"), "还没有渔获记录。记下第一条之后，这里会显示你的个人纪录。");
  EXPECT_FALSE(Visible("recordsDetails"));
  UI().ClickUserPanel();
  WriteFile(
      RecordFile(),
      "[rawdata]\ncount=6\n[record1]\nName=鲫鱼\nDate=2024/1/1\nWeight=1.5\n[record2]\nName=鲤鱼\n"
      "Date=2024/1/2\nWeight=1,5\n[record3]\nName=鲫鱼\nDate=2024/1/3\nWeight=\n[record4]\n"
      "Name=草鱼\nDate=2024/1/4\nWeight=abc\n[record5]\nName=鲤鱼\nDate=2024/1/5\nWeight=-0\n"
      "[record6]\nName=鳜鱼\nDate=2024/1/6\nWeight=1e3\n");
  UI().ClickUserPanel();
  Settle();
  EXPECT_EQ(Text("recordsSummary"), "共记录了 6 条渔获");
  EXPECT_EQ(Text("recordsFirst"), "第一条：鲫鱼，2024/1/1");
  EXPECT_EQ(Text("recordsLatest"), "最近一条：鳜鱼，2024/1/6");
  EXPECT_EQ(Text("recordsTotal"), "总重量：3KG（3 条），未记录重量：3 条");
  EXPECT_EQ(Text("recordsHeaviest"), "最重的一条：鲫鱼，1.5KG，2024/1/1");
  EXPECT_EQ(Text("recordsTop0"), "1. 鲫鱼：2 条，最重 1.5KG");
  EXPECT_EQ(Text("recordsTop1"), "2. 鲤鱼：2 条，最重 1.5KG");
  EXPECT_EQ(Text("recordsTop2"), "3. 草鱼：1 条，未记录重量");
  EXPECT_EQ(Text("recordsTop3"), "4. 鳜鱼：1 条，未记录重量");
  EXPECT_FALSE(Visible("recordsTop4"));
}

class Transfer : public LogbookPanels {
 protected:
  Transfer() {
    StartWithLog(
        "[rawdata]\ncount=2\n[record1]\nName=鲫鱼\nDate=2024/5/"
        "1\nWeight=1.5\n[record2]\nName==HYPERLINK()\n"
        "Date=2024/5/2\nWeight=\n");
    UI().ClickUserPanel();
    Settle();
  }
  std::string Status() { return Text("transferStatus"); }
  void Click(host::Button* button) {
    button->Click();
    Settle();
  }
  std::filesystem::path Out(const std::string& name) { return dir_.Path() / name; }
  ChooserAnswers chooser_;
};

TEST_F(Transfer, ExportWritesTheFileAndSaysWhereAndHowMany) {
  chooser_.answers = {Out("log.csv").string(), Out("log.json").string(), ""};
  Click(screen_.btnExportCsv);
  ASSERT_EQ(chooser_.asked.size(), 1U);
  EXPECT_EQ(chooser_.asked[0].purpose, host::FileChooser::Purpose::kSave);
  EXPECT_EQ(chooser_.asked[0].suggestedName, "渔获记录.csv");
  EXPECT_EQ(ReadFile(Out("log.csv")),
            "\xEF\xBB\xBFnumber,name,date,weight,note\r\n1,鲫鱼,2024/5/1,1.5,\r\n2,'=HYPERLINK(),"
            "2024/5/2,,\r\n");
  EXPECT_EQ(Status(), "已导出 2 条记录到 " + Out("log.csv").string());
  Click(screen_.btnExportJson);
  EXPECT_NE(ReadFile(Out("log.json")).value_or("").find("\"name\": \"=HYPERLINK()\""),
            std::string::npos);
  EXPECT_EQ(Status(), "已导出 2 条记录到 " + Out("log.json").string());
  Click(screen_.btnExportCsv);  // cancelled
  EXPECT_EQ(Status(), "已取消导出。");
  // A folder as the target: refused, said in one line.
  std::filesystem::create_directory(Out("folder"));
  chooser_.answers = {Out("folder").string()};
  Click(screen_.btnExportCsv);
  EXPECT_EQ(Status(), "导出失败：这不是普通文件。");
  EXPECT_TRUE(std::filesystem::is_directory(Out("folder")));
}

TEST_F(Transfer, WithoutAFileChooserExportAndImportSaySo) {
  host::FileChooser::Set({});
  Click(screen_.btnExportCsv);
  EXPECT_EQ(Status(), "导出失败：无法打开选择文件的窗口。");
  Click(screen_.btnImport);
  EXPECT_EQ(Status(), "导入失败：无法打开选择文件的窗口。");
}

TEST_F(Transfer, ImportAsksFirstThenAppendsAfterTheHighestNumber) {
  WriteFile(Out("in.csv"), "number,name,date,weight\r\n7,翘嘴,2023/1/1,2\r\n8,'-x,,\r\n");
  const std::string before = ReadFile(RecordFile()).value_or("");
  chooser_.answers = {Out("in.csv").string()};
  Click(screen_.btnImport);
  EXPECT_EQ(chooser_.asked.back().purpose, host::FileChooser::Purpose::kOpen);
  EXPECT_TRUE(Visible("importConfirm"));
  EXPECT_EQ(Text("importConfirmText"),
            "将在现有记录之后添加 2 条渔获记录（来自 in.csv）。确定导入吗？");
  EXPECT_EQ(ReadFile(RecordFile()), before);  // nothing yet
  Click(screen_.btnImportConfirm);
  EXPECT_FALSE(Visible("importConfirm"));
  EXPECT_EQ(Status(), "已导入 2 条记录（第 3 至 4 号）。");
  const logbook::CatchLog log = logbook::ReadCatchLog(RecordFile().string());
  ASSERT_EQ(log.size(), 4U);
  EXPECT_EQ(log[2], (logbook::Catch{3, "翘嘴", "2023/1/1", "2"}));
  EXPECT_EQ(log[3], (logbook::Catch{4, "-x", "", ""}));
  EXPECT_EQ(Text("recordsSummary"), "共记录了 4 条渔获");  // the records follow
  // The list tab, shown under the overlay, reads the log again.
  EXPECT_EQ(RowLabel(0, 1).Text(), "-x");

  // Cancel adds nothing.
  chooser_.answers = {Out("in.csv").string()};
  Click(screen_.btnImport);
  Click(screen_.btnImportCancel);
  EXPECT_EQ(Status(), "已取消导入，没有添加任何记录。");
  EXPECT_EQ(logbook::ReadCatchLog(RecordFile().string()).size(), 4U);
}

TEST_F(Transfer, ABadFileIsRefusedWithItsFirstBadLine) {
  const std::string before = ReadFile(RecordFile()).value_or("");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"number,name,date,weight\n1,a,,\n2,b,\n",
       "无法导入：第 3 行列数不对，每行应有 4 列。没有导入任何记录。"},
      {"number,name,date,weight\n1,\"a\nb\",,\n",
       "无法导入：第 2 行值里有换行。没有导入任何记录。"},
      {"number,name,date,weight\n1,a,,\n2,b,,\n3,\"c\"d,,\n",
       "无法导入：第 4 行引号不成对。没有导入任何记录。"},
      {"名字,日期\n", "无法导入：第 1 行第一行应为 number,name,date,weight。没有导入任何记录。"},
  };
  for (const auto& [text, said] : cases) {
    WriteFile(Out("bad.csv"), text);
    chooser_.answers = {Out("bad.csv").string()};
    Click(screen_.btnImport);
    EXPECT_EQ(Status(), said);
    EXPECT_FALSE(Visible("importConfirm"));
  }
  chooser_.answers = {dir_.Path().string()};
  Click(screen_.btnImport);
  EXPECT_EQ(Status(), "无法导入：这不是普通文件。");
  EXPECT_EQ(ReadFile(RecordFile()), before);
}

// The save of an import fails part-way (past the process's file size limit, which holds for root
// as well): the log is as it was, and the panel says so.
TEST_F(Transfer, AFailingImportSaveLeavesTheLogAsItWas) {
  std::string csv = "number,name,date,weight\n";
  for (int i = 0; i < 2000; ++i) csv += "1,a name long enough to make the file grow,2024/1/1,1\n";
  WriteFile(Out("big.csv"), csv);
  const std::string before = ReadFile(RecordFile()).value_or("");
  chooser_.answers = {Out("big.csv").string()};
  Click(screen_.btnImport);
  ASSERT_TRUE(Visible("importConfirm"));
  {
    const testing::FileSizeLimit limit(before.size() + 4096);
    Click(screen_.btnImportConfirm);
  }
  EXPECT_EQ(Status(), "导入失败：文件太大。渔获记录没有改动。");
  EXPECT_EQ(ReadFile(RecordFile()), before);
  EXPECT_FALSE(Errors().empty());
}

// An export read into a fresh installation lists the same catches.
TEST_F(Transfer, ExportThenImportIntoAFreshLogGivesTheSameCatches) {
  chooser_.answers = {Out("move.csv").string()};
  Click(screen_.btnExportCsv);
  const logbook::CatchLog original = logbook::ReadCatchLog(RecordFile().string());
  std::filesystem::remove(RecordFile());
  chooser_.answers = {Out("move.csv").string()};
  Click(screen_.btnImport);
  Click(screen_.btnImportConfirm);
  EXPECT_EQ(logbook::ReadCatchLog(RecordFile().string()), original);
}

// Everything the app can store comes back from its own export unchanged: a blank name, a note,
// a record with a missing key, a formula, a quote and a comma.
TEST_F(Transfer, EverythingTheLogHoldsComesBackFromItsOwnExport) {
  WriteFile(RecordFile(),
            "[rawdata]\ncount=5\n[record1]\nName=\nDate=2024/5/1\nWeight=1.5\n[record2]\n"
            "Name=鲫鱼\nDate=2024/5/2\nWeight=2\nNote=风大, \"水浑\"\n[record3]\nDate=2024/5/3\n"
            "[record4]\nName=+1\nDate=\nWeight=-0\nNote='x\n[record5]\nName=鲤鱼\nDate=d\n"
            "Weight=w\n");
  const logbook::CatchLog original = logbook::ReadCatchLog(RecordFile().string());
  ASSERT_EQ(original.size(), 5U);
  chooser_.answers = {Out("all.csv").string(), Out("all.json").string()};
  Click(screen_.btnExportCsv);
  EXPECT_EQ(Status(), "已导出 5 条记录到 " + Out("all.csv").string());
  Click(screen_.btnExportJson);
  EXPECT_NE(ReadFile(Out("all.json")).value_or("").find("\"note\": \"风大, \\\"水浑\\\"\""),
            std::string::npos);
  std::filesystem::remove(RecordFile());
  chooser_.answers = {Out("all.csv").string()};
  Click(screen_.btnImport);
  ASSERT_TRUE(Visible("importConfirm")) << Status();
  Click(screen_.btnImportConfirm);
  EXPECT_EQ(Status(), "已导入 5 条记录（第 1 至 5 号）。");
  EXPECT_EQ(logbook::ReadCatchLog(RecordFile().string()), original);
}

// Texts over the list's 200 characters are cut as the list cuts them, and the confirmation says
// how many rows had one.
TEST_F(Transfer, TheConfirmationSaysHowManyRowsHadATextCut) {
  std::string long_name;
  for (int i = 0; i < 250; ++i) long_name += "鲫";
  WriteFile(Out("long.csv"), "number,name,date,weight\n1," + long_name + ",,\n2,a,,\n3,b,," +
                                 std::string(300, '9') + "\n");
  chooser_.answers = {Out("long.csv").string()};
  Click(screen_.btnImport);
  EXPECT_EQ(Text("importConfirmText"),
            "将在现有记录之后添加 3 条渔获记录（来自 long.csv）。其中 2 "
            "条的文字太长（鱼名、日期、重量超过 200 个字符，备注超过 1000 个字符），已截短。"
            "确定导入吗？");
  Click(screen_.btnImportConfirm);
  const logbook::CatchLog log = logbook::ReadCatchLog(RecordFile().string());
  ASSERT_EQ(log.size(), 5U);
  EXPECT_EQ(log[2].name, host::CutText(long_name, 200));
  EXPECT_EQ(log[4].weight, std::string(200, '9') + "…");
}

// The import runs off the window's thread: while it reads, the cancel button shows, and a cancel
// stops it with nothing written. (Whichever comes first, the cancel or the end of the read,
// what the panel says matches what is in the log.)
TEST_F(Transfer, ACancelledImportWritesNothing) {
  std::string csv = "number,name,date,weight\n";
  for (int i = 0; i < 400000; ++i) csv += "1,鲫鱼" + std::to_string(i) + ",2024/5/1,1.5\n";
  WriteFile(Out("many.csv"), csv);
  const std::string before = ReadFile(RecordFile()).value_or("");
  chooser_.answers = {Out("many.csv").string()};
  screen_.btnImport->Click();
  EXPECT_TRUE(screen_.logTransfer->Busy());
  EXPECT_TRUE(Visible("btnTransferCancel"));
  screen_.btnImport->Click();  // a second import does not start while one runs
  EXPECT_EQ(chooser_.asked.size(), 1U);
  EXPECT_EQ(screen_.logTransfer->statusText->Text(), "正在导入或导出，请等它完成或取消之后再试。");
  Click(screen_.btnTransferCancel);
  EXPECT_FALSE(Visible("btnTransferCancel"));
  if (Visible("importConfirm")) {
    // The read was over before the cancel: cancelling at the confirmation adds nothing either.
    Click(screen_.btnImportCancel);
  }
  EXPECT_TRUE(Status() == "已取消导入。" || Status() == "已取消导入，没有添加任何记录。")
      << Status();
  EXPECT_EQ(ReadFile(RecordFile()), before);

  // The save itself, cancelled: all or nothing.
  chooser_.answers = {Out("many.csv").string()};
  Click(screen_.btnImport);
  ASSERT_TRUE(Visible("importConfirm"));
  screen_.btnImportConfirm->Click();
  Click(screen_.btnTransferCancel);
  const std::size_t count = logbook::ReadCatchLog(RecordFile().string()).size();
  if (Status() == "已取消导入，没有添加任何记录。") {
    EXPECT_EQ(ReadFile(RecordFile()), before);
  } else {
    EXPECT_EQ(Status(), "已导入 400000 条记录（第 3 至 400002 号）。");
    EXPECT_EQ(count, 400002U);
  }
}

// Closing the user panel drops a pending import and stops a read for it, but a confirmed import
// goes on to its end.
TEST_F(Transfer, AConfirmedImportGoesOnWhenThePanelCloses) {
  WriteFile(Out("in.csv"), "number,name,date,weight\n1,翘嘴,2023/1/1,2\n2,鲢鱼,,\n");
  chooser_.answers = {Out("in.csv").string()};
  Click(screen_.btnImport);
  ASSERT_TRUE(Visible("importConfirm"));
  screen_.btnImportConfirm->Click();
  UI().ClickUserPanel();  // closes it while the append runs
  Settle();
  ASSERT_FALSE(UI().panelUser->IsVisible());
  EXPECT_EQ(logbook::ReadCatchLog(RecordFile().string()).size(), 4U);

  UI().ClickUserPanel();
  Settle();
  chooser_.answers = {Out("in.csv").string()};
  Click(screen_.btnImport);
  ASSERT_TRUE(Visible("importConfirm"));
  UI().ClickUserPanel();
  UI().ClickUserPanel();
  Settle();
  EXPECT_FALSE(Visible("importConfirm")) << "the pending import was dropped";
  EXPECT_EQ(logbook::ReadCatchLog(RecordFile().string()).size(), 4U);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CREEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CREEL_SANITIZED 1
#endif
#endif

// The bytes of address space the process has now.
[[maybe_unused]] std::size_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Under a memory cap an import runs out of memory: the panel says so, the log is untouched. Run
// in a process of its own (the test program started again for this test alone), whose address
// space is capped with setrlimit.
TEST_F(Transfer, RunningOutOfMemoryIsSaidOnScreenWithNothingWritten) {
#ifdef CREEL_SANITIZED
  GTEST_SKIP() << "a sanitizer's own reservations do not fit under an address space cap";
#else
  if (std::getenv("CREEL_EMULATED") != nullptr) {
    GTEST_SKIP() << "an emulator's own address space does not fit under the program's cap";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto capped = [this] {
    std::string csv = "number,name,date,weight\n";
    const std::string row = "1,a name that makes the file larger,2024/5/1,1.5\n";
    while (csv.size() < (std::size_t{200} << 20)) csv += row;
    WriteFile(Out("huge.csv"), csv);
    csv = {};
    csv.shrink_to_fit();
    const std::string before = ReadFile(RecordFile()).value_or("");
    chooser_.answers = {Out("huge.csv").string()};
    rlimit cap{};
    cap.rlim_cur = cap.rlim_max = AddressSpace() + (std::size_t{96} << 20);
    // This runs in a child of its own, which leaves by _exit: its fixture's folder (with the
    // 200 MB file) is removed here, as no destructor will.
    const auto leave = [this](int code) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_.Path(), ignored);
      ::_exit(code);
    };
    if (::setrlimit(RLIMIT_AS, &cap) != 0) leave(3);
    screen_.btnImport->Click();
    Settle();
    const bool said = Status() == "导入失败：内存不足。没有导入任何记录。";
    if (!said) std::fprintf(stderr, "status: %s\n", Status().c_str());
    for (const std::string& error : Errors()) std::fprintf(stderr, "error: %s\n", error.c_str());
    const bool untouched = ReadFile(RecordFile()).value_or("") == before;
    leave(said && untouched && !Visible("importConfirm") ? 0 : 1);
  };
  EXPECT_EXIT(capped(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace creel::testing
