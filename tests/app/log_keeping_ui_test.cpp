// Keeping the log in the real window: a row opened by a click and by Enter, a catch corrected,
// removed and brought back by the notice's 撤销, restored from the trash on the user panel, saved
// with 保存并再记一条, and a name picked from the suggestions with the keyboard.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/creel_app.h"
#include "app/palette.h"
#include "tests/app/window_test_support.h"

namespace creel::app {
namespace {

using window_tests::ReadFile;

class LogKeepingWindow : public window_tests::WindowTest {
 protected:
  LogKeepingWindow() { WriteConsent(); }
  // A log as the add panel writes it: records "Carp", "Catfish", "Bream", numbered 1 to 3.
  void WriteLog() {
    std::ofstream(LogFile())
        << "\n[record1]\nName=Carp\nDate=2024/5/1\nWeight=1.5\n\n[rawdata]\n"
           "count=3\n\n[record2]\nName=Catfish\nDate=2024/5/2\nWeight=2\n\n"
           "[record3]\nName=Bream\nDate=2024/5/3\nWeight=0.5\nNote=by the weir\n";
  }
  void Open() {
    OpenWindow();
    Activate();
  }
};

TEST_F(LogKeepingWindow, ARowOpensByClickAndByEnterAndEscClosesThePage) {
  WriteLog();
  Open();
  ASSERT_TRUE(Visible("row0"));
  QTest::mouseClick(Find("row0Name"), Qt::LeftButton);
  ASSERT_TRUE(Visible("panelCatch"));
  EXPECT_EQ(Text("catchName"), "Bream");
  EXPECT_EQ(Text("catchNote"), QString::fromUtf8("备注：by the weir"));
  EXPECT_EQ(Text("catchNumber"), QString::fromUtf8("第 3 条记录"));
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Visible("panelCatch"));

  // The keyboard: the row is a Tab stop and Enter opens it.
  Find("row1")->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Return);
  ASSERT_TRUE(Visible("panelCatch"));
  EXPECT_EQ(Text("catchName"), "Catfish");
  Click("btnCatchBack");
  EXPECT_FALSE(Visible("panelCatch"));
}

TEST_F(LogKeepingWindow, ACatchIsCorrectedThroughTheEditForm) {
  WriteLog();
  Open();
  QTest::mouseClick(Find("row2Name"), Qt::LeftButton);  // Carp
  Click("btnCatchEdit");
  ASSERT_TRUE(Visible("panelAdd"));
  EXPECT_EQ(Text("addHeading"), QString::fromUtf8("修改这条渔获"));
  EXPECT_EQ(Find<QPushButton>("btnSave")->text(), QString::fromUtf8("保存修改"));
  EXPECT_FALSE(Visible("btnSaveNext"));
  QLineEdit* name = Find<QLineEdit>("nameField");
  EXPECT_EQ(name->text(), "Carp");
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "Mirror carp");
  QTest::keyClick(name, Qt::Key_Return);  // Enter saves
  ASSERT_TRUE(Visible("panelCatch"));
  EXPECT_EQ(Text("catchName"), "Mirror carp");
  EXPECT_NE(ReadFile(LogFile()).find("[record1]\nName=Mirror carp\nDate=2024/5/1\nWeight=1.5\n"),
            std::string::npos)
      << ReadFile(LogFile());
  Key(Qt::Key_Escape);
  EXPECT_EQ(Find<QLabel>("row2Name")->text(), "Mirror carp");
}

TEST_F(LogKeepingWindow, ARemovalIsUndoneFromTheNoticeAndARestoreComesFromTheTrash) {
  WriteLog();
  const std::string before = ReadFile(LogFile());
  Open();
  QTest::mouseClick(Find("row1Name"), Qt::LeftButton);  // Catfish
  Click("btnCatchDelete");
  EXPECT_FALSE(Visible("panelCatch"));
  ASSERT_TRUE(Visible("noticeBar"));
  EXPECT_EQ(Text("noticeText"), QString::fromUtf8("已删除「Catfish」"));
  EXPECT_EQ(Find<QLabel>("row1Name")->text(), "Carp");
  Click("btnNoticeUndo");
  EXPECT_FALSE(Visible("noticeBar"));
  EXPECT_EQ(ReadFile(LogFile()), before);
  EXPECT_EQ(Find<QLabel>("row1Name")->text(), "Catfish");

  // Removed again, then brought back from 最近删除 on the user panel.
  QTest::mouseClick(Find("row1Name"), Qt::LeftButton);
  Click("btnCatchDelete");
  Click("btnUser");
  ASSERT_TRUE(Visible("trashCard"));
  // The trash is read off the window's thread.
  ASSERT_TRUE(FramesUntil([&] { return Visible("trashRow0"); }));
  EXPECT_EQ(Text("trashRow0Name"), "Catfish");
  Click("btnTrashRestore0");
  EXPECT_TRUE(FramesUntil(
      [&] { return Text("trashSummary").startsWith(QString::fromUtf8("回收站是空")); }));
  Click("btnUserClose");
  EXPECT_EQ(Find<QLabel>("row1Name")->text(), "Catfish");
  EXPECT_EQ(ReadFile(LogFile()), before);
}

TEST_F(LogKeepingWindow, SaveAndAddAnotherKeepsTheFormWithTheFocusOnTheName) {
  Open();
  Click("btnAdd");
  ASSERT_TRUE(Visible("panelAdd"));
  QLineEdit* name = Find<QLineEdit>("nameField");
  EXPECT_FALSE(Find<QPushButton>("btnSave")->isEnabled());  // no name yet
  name->setFocus();
  QTest::keyClicks(name, "Perch");
  QTest::keyClicks(Find<QLineEdit>("weightField"), "0.4");
  EXPECT_TRUE(Find<QPushButton>("btnSaveNext")->isEnabled());
  Click("btnSaveNext");
  EXPECT_TRUE(Visible("panelAdd"));
  EXPECT_TRUE(name->text().isEmpty());
  EXPECT_TRUE(FramesUntil([&] { return QApplication::focusWidget() == name; }));
  EXPECT_EQ(Text("noticeText"), QString::fromUtf8("已保存「Perch」"));
  QTest::keyClicks(name, "Pike");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_TRUE(Visible("panelList"));
  EXPECT_EQ(Find<QLabel>("row0Name")->text(), "Pike");
  EXPECT_EQ(Find<QLabel>("row1Name")->text(), "Perch");
}

TEST_F(LogKeepingWindow, ANameIsPickedFromTheSuggestionsWithTheKeyboard) {
  WriteLog();
  Open();
  Click("btnAdd");
  QLineEdit* name = Find<QLineEdit>("nameField");
  name->setFocus();
  // The names are read off the window's thread; typing goes on meanwhile.
  QTest::keyClicks(name, "c");
  ASSERT_TRUE(FramesUntil(
      [&] { return name->completer() != nullptr && name->completer()->popup()->isVisible(); }));
  QAbstractItemView* popup = name->completer()->popup();
  ASSERT_EQ(popup->model()->rowCount(), 2);
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);  // picks, and does not save yet
  EXPECT_TRUE(Visible("panelAdd"));
  const QString picked = name->text();
  EXPECT_TRUE(picked == "Carp" || picked == "Catfish") << picked.toStdString();
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_TRUE(Visible("panelList"));
  EXPECT_EQ(Find<QLabel>("row0Name")->text(), picked);
}

}  // namespace
}  // namespace creel::app
