// The real window at a desktop's width and a phone's: on a wide window the list stays beside the
// add form and the open catch (the history too), both usable with the mouse and the keyboard; on a
// phone every tab and overlay is shown as before; a resize across the breakpoint moves what is on
// screen between the two without losing it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/creel_app.h"
#include "app/palette.h"
#include "host/qt/qt_view.h"
#include "host/view_props.h"
#include "tests/app/window_test_support.h"

namespace creel::app {
namespace {

using window_tests::ReadFile;

class WideLayout : public window_tests::WindowTest {
 protected:
  WideLayout() {
    WriteConsent();
    // Records "Carp", "Catfish", "Bream", numbered 1 to 3: the list shows Bream first.
    std::ofstream(LogFile()) << "\n[record1]\nName=Carp\nDate=2024/5/1\nWeight=1.5\n\n[rawdata]\n"
                                "count=3\n\n[record2]\nName=Catfish\nDate=2024/5/2\nWeight=2\n\n"
                                "[record3]\nName=Bream\nDate=2024/5/3\nWeight=0.5\n";
  }
  void Open(int width, int height = 800) {
    OpenWindow();
    // After the start, which fits the window into the test's screen (of any size).
    window->Window().setMinimumSize(320, 560);
    Resize(width, height);
    Activate();
  }
  // A window system may confirm a size later (an X server's answers to earlier resizes come
  // in after this one): the size is taken once the window has kept it for a few rounds.
  void Resize(int width, int height = 800) {
    window->Window().resize(width, height);
    int kept = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          Settle();
          kept = window->Window().size() == QSize(width, height) ? kept + 1 : 0;
          if (kept == 0) window->Window().resize(width, height);
          return kept >= 3;
        },
        5000));
    EXPECT_EQ(window->Window().width(), width);
  }
  // A frame, then the layouts settle.
  void Settle() {
    QApplication::processEvents();
    window->Frame();
    QApplication::processEvents();
  }
  // Runs frames until `done` holds (work off the window's thread hands its result to a frame).
  bool FramesUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          Settle();
          return done();
        },
        10000);
  }
  void Click(const char* name) {
    WindowTest::Click(name);
    Settle();
  }
  void ClickRow(const char* label) {
    QTest::mouseClick(Find(label), Qt::LeftButton);
    Settle();
  }
  // Where the widget lies in the window.
  QRect On(const char* name) const {
    const QWidget* widget = Find(name);
    if (widget == nullptr) return {};
    return {widget->mapTo(&window->Window(), QPoint(0, 0)), widget->size()};
  }
  void Key(Qt::Key key) {
    WindowTest::Key(key);
    Settle();
  }
  bool Current(const char* tab) const { return Find(tab)->property("current").toBool(); }
  // Both panels on screen, inside the window, side by side (the first at the left), neither
  // covering the other, each at least a phone's width less its margins.
  void ExpectSideBySide(const char* left, const char* right) const {
    ASSERT_TRUE(Visible(left)) << left;
    ASSERT_TRUE(Visible(right)) << right;
    const QRect a = On(left);
    const QRect b = On(right);
    const QRect all = window->Window().rect();
    EXPECT_TRUE(all.contains(a)) << left;
    EXPECT_TRUE(all.contains(b)) << right;
    EXPECT_FALSE(a.intersects(b)) << left << " and " << right;
    EXPECT_LE(a.right(), b.left());
    EXPECT_GE(a.width(), 320) << left;
    EXPECT_GE(b.width(), 320) << right;
  }
};

// The list beside the catch: another row opens from the list while the page is open, the page
// is no modal overlay (the list, the tabs and the top bar stay enabled), Esc closes it and the
// focus goes back to the row it was opened from.
TEST_F(WideLayout, AtDesktopWidthTheOpenCatchLiesBesideTheList) {
  Open(1200);
  EXPECT_EQ(window->View().CurrentWidthClass(), host::WidthClass::Wide);
  EXPECT_EQ(Find("Screen")->width(), 1200);  // no centred column: the window is filled
  ClickRow("row0Name");
  ExpectSideBySide("panelList", "panelCatch");
  EXPECT_EQ(Text("catchName"), "Bream");
  EXPECT_TRUE(Find("row1")->isEnabled());
  EXPECT_TRUE(Find("btnAdd")->isEnabled());
  EXPECT_TRUE(Find("btnUser")->isEnabled());
  EXPECT_TRUE(Current("btnList"));

  ClickRow("row2Name");  // the list is usable while the page is open
  EXPECT_EQ(Text("catchName"), "Carp");
  ExpectSideBySide("panelList", "panelCatch");

  // Another row by the keyboard while the page is open: it shows in the page, the focus stays in
  // the list (the next row is a Tab away).
  Find("row1")->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Return);
  EXPECT_EQ(Text("catchName"), "Catfish");
  EXPECT_EQ(FocusName(), "row1");
  Key(Qt::Key_Escape);  // Esc closes the page from the list too
  EXPECT_FALSE(Visible("panelCatch"));
  EXPECT_EQ(FocusName(), "row1");

  // Enter on a row opens the page with the focus on it; Esc closes it and the focus is back on
  // the row.
  Key(Qt::Key_Return);
  EXPECT_EQ(Text("catchName"), "Catfish");
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(Find("panelCatch")->isAncestorOf(QApplication::focusWidget())) << FocusName();
  Key(Qt::Key_Tab);  // Tab walks the page's own buttons
  EXPECT_TRUE(Find("panelCatch")->isAncestorOf(QApplication::focusWidget())) << FocusName();
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Visible("panelCatch"));
  EXPECT_EQ(FocusName(), "row1");

  // Other overlays stay cards centred over the whole window, modal as ever.
  Click("btnUser");
  ASSERT_TRUE(Visible("panelUser"));
  const QRect card = On("panelUserCard");
  EXPECT_LE(card.width(), qt::QtView::kColumnWidth);
  EXPECT_NEAR(card.center().x(), window->Window().rect().center().x(), 2);
  EXPECT_FALSE(Find("row0")->isEnabled());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Visible("panelUser"));
  EXPECT_TRUE(Find("row0")->isEnabled());
}

// The add form with the list beside it: the name has the focus, 记一笔 is the current tab, a catch
// saved with 保存并再记一条 is at the top of the list at once; a catch page left open goes when the
// add form comes up.
TEST_F(WideLayout, AtDesktopWidthACatchIsAddedWithTheListInView) {
  Open(1200);
  ClickRow("row0Name");
  ASSERT_TRUE(Visible("panelCatch"));
  Click("btnAdd");
  EXPECT_FALSE(Visible("panelCatch"));
  ExpectSideBySide("panelList", "panelAdd");
  EXPECT_EQ(FocusName(), "nameField");
  EXPECT_TRUE(Current("btnAdd"));
  EXPECT_FALSE(Current("btnList"));

  QTest::keyClicks(Find("nameField"), "Pike");
  QTest::keyClicks(Find("weightField"), "3.5");
  Click("btnSaveNext");
  ExpectSideBySide("panelList", "panelAdd");
  EXPECT_EQ(Text("row0Name"), "Pike");
  EXPECT_EQ(Text("row1Name"), "Bream");
  EXPECT_NE(ReadFile(LogFile()).find("Name=Pike"), std::string::npos);
  EXPECT_EQ(Find<QLineEdit>("nameField")->text(), "");

  // Enter in the form saves; the list tab comes up alone, the new catch at its top.
  QTest::keyClicks(Find("nameField"), "Perch");
  QTest::keyClicks(Find("weightField"), "0.4");
  Key(Qt::Key_Return);
  EXPECT_FALSE(Visible("panelAdd"));
  EXPECT_TRUE(Visible("panelList"));
  EXPECT_EQ(Text("row0Name"), "Perch");
  EXPECT_TRUE(Current("btnList"));

  // The settings tab lies beside the list too.
  Click("btnChree");
  ExpectSideBySide("panelList", "panelChree");
  EXPECT_TRUE(Current("btnChree"));
}

// The history in the list's pane, the catch opened from it beside it; Esc closes the page first,
// then the history, the focus back where each was opened.
TEST_F(WideLayout, AtDesktopWidthTheHistoryLiesBesideTheOpenCatch) {
  Open(1200);
  Click("btnHistory");
  ASSERT_TRUE(Visible("panelHistory"));
  EXPECT_TRUE(Find("btnAdd")->isEnabled());                             // not modal
  ASSERT_TRUE(FramesUntil([this] { return Visible("historyRow2"); }));  // read off the GUI thread
  QTest::mouseClick(Find("historyRow1Name"), Qt::LeftButton);
  Settle();
  ExpectSideBySide("panelHistory", "panelCatch");
  EXPECT_EQ(Text("catchName"), "Catfish");
  QLineEdit* search = Find<QLineEdit>("historySearch");
  ASSERT_NE(search, nullptr);
  search->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(search, "Ca");
  Settle();
  EXPECT_TRUE(Visible("panelCatch"));  // the history searches while the page stays open
  ASSERT_TRUE(FramesUntil([this] { return !Visible("historyRow2"); }));  // Catfish, Carp
  Find("historyRow1")->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Return);
  EXPECT_EQ(Text("catchName"), "Carp");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Visible("panelCatch"));
  EXPECT_TRUE(Visible("panelHistory"));
  EXPECT_EQ(FocusName(), "historyRow1");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Visible("panelHistory"));
  EXPECT_EQ(FocusName(), "btnHistory");
}

// A phone's window is as it always was: one tab at a time in the column, the catch page an
// overlay over the whole window with the screen under it disabled.
TEST_F(WideLayout, AtPhoneWidthOneTabAtATimeAndTheCatchPageIsAnOverlay) {
  Open(390);
  EXPECT_EQ(window->View().CurrentWidthClass(), host::WidthClass::Phone);
  EXPECT_EQ(Find("Screen")->width(), 390);
  ClickRow("row0Name");
  ASSERT_TRUE(Visible("panelCatch"));
  EXPECT_EQ(On("panelCatch"), window->Window().rect());
  EXPECT_FALSE(Find("row1")->isEnabled());
  EXPECT_FALSE(Find("btnAdd")->isEnabled());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Visible("panelCatch"));
  Click("btnAdd");
  EXPECT_TRUE(Visible("panelAdd"));
  EXPECT_FALSE(Visible("panelList"));
  EXPECT_EQ(On("panelAdd").width(), 390);
  EXPECT_EQ(FocusName(), "nameField");
}

// Across the breakpoint and back: the tab shown stays, the list joins or leaves it, an open page
// becomes an overlay (modal, focus inside) and docks again, and the text typed stays.
TEST_F(WideLayout, ResizingAcrossTheBreakpointKeepsWhatIsOnScreen) {
  Open(1200);
  Click("btnAdd");
  QTest::keyClicks(Find("nameField"), "Roach");
  ExpectSideBySide("panelList", "panelAdd");
  for (const int narrow : {390, 800}) {
    Resize(narrow);
    EXPECT_TRUE(Visible("panelAdd")) << narrow;
    EXPECT_FALSE(Visible("panelList")) << narrow;
    EXPECT_LE(Find("Screen")->width(), qt::QtView::kColumnWidth);
    EXPECT_TRUE(Current("btnAdd"));
    EXPECT_EQ(Find<QLineEdit>("nameField")->text(), "Roach");
    Resize(1200);
    ExpectSideBySide("panelList", "panelAdd");
    EXPECT_EQ(Find<QLineEdit>("nameField")->text(), "Roach");
  }

  Click("btnList");
  ClickRow("row0Name");
  ExpectSideBySide("panelList", "panelCatch");
  Find("btnCatchDelete")->setFocus(Qt::TabFocusReason);
  Resize(390);
  ASSERT_TRUE(Visible("panelCatch"));
  EXPECT_EQ(On("panelCatch"), window->Window().rect());
  EXPECT_FALSE(Find("row1")->isEnabled());  // an overlay again: modal
  EXPECT_TRUE(Find("panelCatch")->isAncestorOf(QApplication::focusWidget())) << FocusName();
  Resize(1200);
  ExpectSideBySide("panelList", "panelCatch");
  EXPECT_TRUE(Find("row1")->isEnabled());
  EXPECT_TRUE(Find("panelCatch")->isAncestorOf(QApplication::focusWidget())) << FocusName();
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Visible("panelCatch"));
}

// From 360 x 640 to a desktop every tab's first control is inside the window.
TEST_F(WideLayout, EveryTabFitsFromAPhoneToADesktop) {
  for (const QSize size : {QSize(360, 640), QSize(600, 800), QSize(900, 640), QSize(1600, 900)}) {
    Open(size.width(), size.height());
    for (const char* tab : {"btnList", "btnAdd", "btnChree", "btnRequire"}) {
      Click(tab);
      const QRect all = window->Window().rect();
      EXPECT_TRUE(all.contains(On("tabBar"))) << tab << " at " << size.width();
      EXPECT_TRUE(all.contains(On("topBar"))) << tab << " at " << size.width();
      EXPECT_TRUE(all.contains(On("content"))) << tab << " at " << size.width();
      EXPECT_GE(On("content").width(), 320);
    }
    window.reset();
  }
}

}  // namespace
}  // namespace creel::app
