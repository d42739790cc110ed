// The whole catch log in the real window: the history with a search typed into it, the personal
// records, and a log moved to a fresh installation and back, by exporting and importing through
// the file chooser (answered with file names, as the dialogs would).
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
#include "screens/history_job.h"
#include "screens/layout.h"
#include "screens/log_transfer.h"
#include "screens/records_panel.h"
#include "tests/app/window_test_support.h"
#include "tests/support/chooser_answers.h"
#include "tests/support/temp_dir.h"

namespace creel::app {
namespace {

using creel::testing::TempDir;
using window_tests::ReadFile;

class LogbookWindow : public window_tests::WindowTest {
 protected:
  // The window goes before the second installation it may be open on.
  ~LogbookWindow() override { window.reset(); }

  // A window on the installation under `installation` (the fixture's home or `fresh`), with the
  // consent given; the file chooser answers from `chooser`.
  void Open(const TempDir& installation) {
    setenv("XDG_DATA_HOME", installation.Path().c_str(), 1);
    window_tests::WriteConsent(installation.Path());
    OpenWindow();
    chooser.Install();  // in place of the dialogs the window installed
    Settle();
  }
  // Clicks, then lets the window run until the panels' jobs (history, records, export and
  // import, each off the window's thread) have shown what came of them.
  void Click(const char* name) {
    WindowTest::Click(name);
    Settle();
  }
  void Settle() { SettleJobs(); }

  TempDir fresh;  // a second installation
  testing::ChooserAnswers chooser;
};

TEST_F(LogbookWindow, HistorySearchesAsOneTypesAndEscClosesIt) {
  std::filesystem::create_directories(SaveDir());
  std::string log = "[rawdata]\ncount=30\n";
  for (int n = 1; n <= 30; ++n) {
    log += "[record" + std::to_string(n) +
           "]\nName=" + (n == 3 ? std::string("Pike 老三") : "鲫鱼" + std::to_string(n)) +
           "\nDate=2024/1/" + std::to_string(n % 28 + 1) + "\nWeight=1.5\n";
  }
  std::ofstream(LogFile()) << log;
  Open(home);
  ASSERT_TRUE(Visible("panelList"));
  Click("btnHistory");
  window->Frame();
  ASSERT_TRUE(Visible("panelHistory"));
  EXPECT_EQ(Text("historyRow0Name"), QString::fromUtf8("鲫鱼30"));
  EXPECT_EQ(Text("historyPage"), QString::fromUtf8("第 1 / 2 页"));
  Click("btnHistoryNext");
  EXPECT_EQ(Text("historyRow9Name"), QString::fromUtf8("鲫鱼1"));
  EXPECT_FALSE(Visible("historyRow10"));

  QTest::keyClicks(Find<QLineEdit>("historySearch"), "PIKE");
  window->Frame();
  EXPECT_EQ(Text("historyRow0Name"), QString::fromUtf8("Pike 老三"));
  EXPECT_EQ(Text("historyRow0Weight"), "1.5KG");
  EXPECT_FALSE(Visible("historyRow1"));
  EXPECT_EQ(Text("historyCount"), QString::fromUtf8("名字里含有“PIKE”的记录有 1 条。"));

  window->Window().activateWindow();
  QApplication::setActiveWindow(&window->Window());
  QApplication::processEvents();
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, Qt::Key_Escape);
  EXPECT_FALSE(Visible("panelHistory"));
}

TEST_F(LogbookWindow, ExportThenImportIntoAFreshInstallationListsTheSameCatches) {
  TempDir files;
  std::filesystem::create_directories(SaveDir());
  std::ofstream(LogFile())
      << "[rawdata]\ncount=3\n[record1]\nName=鲫鱼\nDate=2024/5/"
         "1\nWeight=1.5\n[record2]\nName==1+1\n"
         "Date=2024/5/2\nWeight=\n[record3]\nName=翘嘴, \"大\"\nDate=2024/5/3\nWeight=2,25\n";
  Open(home);
  Click("btnUser");
  ASSERT_TRUE(Visible("panelUser"));
  EXPECT_EQ(Text("recordsSummary"), QString::fromUtf8("共记录了 3 条渔获"));
  EXPECT_EQ(Text("recordsHeaviest"),
            QString::fromUtf8("最重的一条：翘嘴, \"大\"，2.25KG，2024/5/3"));

  const std::string csv = (files.Path() / "log.csv").string();
  chooser.answers = {csv};
  Click("btnExportCsv");
  EXPECT_EQ(chooser.Purposes(), (std::vector{host::FileChooser::Purpose::kSave}));
  EXPECT_EQ(Text("transferStatus"), QString::fromStdString("已导出 3 条记录到 " + csv));
  EXPECT_EQ(
      ReadFile(csv),
      "\xEF\xBB\xBFnumber,name,date,weight,note\r\n1,鲫鱼,2024/5/1,1.5,\r\n2,'=1+1,2024/5/2,,\r\n"
      "3,\"翘嘴, \"\"大\"\"\",2024/5/3,\"2,25\",\r\n");

  // A fresh installation: nothing listed, then the import, confirmed.
  Open(fresh);
  EXPECT_TRUE(Visible("emptyState"));
  Click("btnUser");
  EXPECT_FALSE(Visible("recordsDetails"));
  chooser.answers = {csv};
  Click("btnImport");
  ASSERT_TRUE(Visible("importConfirm"));
  EXPECT_EQ(Text("importConfirmText"),
            QString::fromUtf8("将在现有记录之后添加 3 条渔获记录（来自 log.csv）。确定导入吗？"));
  Click("btnImportConfirm");
  EXPECT_EQ(Text("transferStatus"), QString::fromUtf8("已导入 3 条记录（第 1 至 3 号）。"));
  EXPECT_EQ(Text("recordsSummary"), QString::fromUtf8("共记录了 3 条渔获"));
  Click("btnUserClose");
  ASSERT_TRUE(Visible("panelList"));
  EXPECT_EQ(Find<QLabel>("row0Name")->text(), QString::fromUtf8("翘嘴, \"大\""));
  EXPECT_EQ(Find<QLabel>("row0Weight")->text(), "2,25KG");
  EXPECT_EQ(Find<QLabel>("row1Name")->text(), "=1+1");
  EXPECT_EQ(Find<QLabel>("row2Name")->text(), QString::fromUtf8("鲫鱼"));
}

}  // namespace
}  // namespace creel::app
