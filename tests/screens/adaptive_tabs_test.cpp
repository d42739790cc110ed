// The tabs on a wide window: the list beside every other tab once the first frame has made the
// save folder, one tab at a time again below that width, and a catch page left open closed when
// another tab comes up beside the list (but not when a correction brings it back over the list).
#include "screens/adaptive_tabs.h"

#include <gtest/gtest.h>

#include "tests/screens/screen_fixture.h"

namespace creel {
namespace {

class AdaptiveTabsTest : public testing::ScreenTest {
 protected:
  // Builds the screen, tells it the width class, starts it; no frame has run yet.
  void Build(host::WidthClass width) {
    screen_ = BuildMainScreen(engine_);
    screen_.mainUI->serverEndpoint = "127.0.0.1:1";
    screen_.adaptiveTabs->SetWidthClass(width);
    engine_.Start();
  }
  void WriteLog() {
    testing::WriteFile(InitInfoFile(), "\n[info]\nisPriacy=1\n");
    testing::WriteFile(RecordFile(),
                       "\n[record1]\nName=Carp\nDate=2024/5/1\nWeight=1.5\n\n[rawdata]\ncount=2\n"
                       "\n[record2]\nName=Bream\nDate=2024/5/2\nWeight=0.5\n");
  }
  [[nodiscard]] bool Shown(const host::SceneObject* panel) const { return panel->IsShown(); }
};

TEST_F(AdaptiveTabsTest, OnAFirstStartTheListJoinsTheAddFormOnlyOnceTheSaveFolderIsThere) {
  Build(host::WidthClass::Wide);
  EXPECT_FALSE(Shown(UI().panelList));  // nothing reads the save folder before the first frame
  Frame();
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir()));
  EXPECT_TRUE(Shown(UI().panelAdd));
  EXPECT_TRUE(Shown(UI().panelList));
  EXPECT_TRUE(screen_.emptyState->IsShown());  // read, and empty
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(AdaptiveTabsTest, EachTabHasTheListBesideItWhenWideAndIsAloneOtherwise) {
  WriteLog();
  Build(host::WidthClass::Wide);
  Frame();
  const struct {
    host::Button* tab;
    host::SceneObject* panel;
  } tabs[] = {{screen_.btnAdd, UI().panelAdd},
              {screen_.btnChree, UI().panelChree},
              {screen_.btnRequire, UI().panelRequire}};
  for (const auto& [tab, panel] : tabs) {
    tab->Click();
    // Within the click: no frame is drawn with the tab alone.
    EXPECT_TRUE(Shown(UI().panelList)) << panel->Name();
    Frame();
    EXPECT_TRUE(Shown(panel)) << panel->Name();
    EXPECT_TRUE(Shown(UI().panelList)) << panel->Name();
    screen_.adaptiveTabs->SetWidthClass(host::WidthClass::Narrow);
    Frame();
    EXPECT_TRUE(Shown(panel)) << panel->Name();  // the tab chosen stays
    EXPECT_FALSE(Shown(UI().panelList)) << panel->Name();
    screen_.adaptiveTabs->SetWidthClass(host::WidthClass::Wide);
    Frame();
    EXPECT_TRUE(Shown(UI().panelList)) << panel->Name();
  }
  screen_.btnList->Click();
  Frame();
  EXPECT_TRUE(Shown(UI().panelList));
  for (const auto& [tab, panel] : tabs) EXPECT_FALSE(Shown(panel)) << panel->Name();

  // A phone never shows two tabs.
  screen_.adaptiveTabs->SetWidthClass(host::WidthClass::Phone);
  screen_.btnAdd->Click();
  Frame();
  EXPECT_FALSE(Shown(UI().panelList));
  EXPECT_TRUE(Shown(UI().panelAdd));
}

TEST_F(AdaptiveTabsTest, AnOpenCatchPageGoesWhenAnotherTabComesUpButStaysAfterACorrection) {
  WriteLog();
  Build(host::WidthClass::Wide);
  Frame();
  ASSERT_TRUE(screen_.rows[0]->IsShown());
  screen_.listOpeners[0]->Click();
  Frame();
  ASSERT_TRUE(screen_.panelCatch->IsShown());
  screen_.btnAdd->Click();
  Frame();
  EXPECT_FALSE(screen_.panelCatch->IsShown());

  // 修改 and back through 取消: the page comes back beside the list and stays.
  screen_.btnList->Click();
  Frame();
  screen_.listOpeners[0]->Click();
  Frame();
  screen_.btnCatchEdit->Click();
  Frame();
  ASSERT_TRUE(Shown(UI().panelAdd));
  EXPECT_TRUE(Shown(UI().panelList));
  screen_.btnClose->Click();
  Frame();
  Frame();
  EXPECT_TRUE(screen_.panelCatch->IsShown());
  EXPECT_FALSE(Shown(UI().panelAdd));
}

}  // namespace
}  // namespace creel
