// The push preference panel in the third tab: the choice buttons, the confirmation panel and its
// message; nothing is stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

// Starts the real main screen with its third tab open, then drives the panel through button clicks
// and reads back two things: whether the confirmation is visible and what its label says. The
// CareerPanelFields tests skip this fixture and call a CareerPanel directly.
class PushPanel : public ScreenTest {
 protected:
  PushPanel() {
    StartScreen();
    UI().panelPricy->SetShown(false);
    screen_.btnChree->Click();
  }
  CareerPanel& Career() { return *screen_.careerPanel; }
  bool Confirmation() { return Career().panelsure->IsVisible(); }
  // Returns a reference to the label's own text, so a caller that compares before and after a
  // click has to take a copy first.
  const std::string& Message() { return Career().sol->Text(); }
  // Only paths are collected, and the set sorts them, so two snapshots compare equal whatever
  // order the directory iterator yields.
  std::set<std::filesystem::path> Files() {
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Persistent())) {
      files.insert(entry.path());
    }
    return files;
  }
};

TEST_F(PushPanel, SitsInTheThirdTabWithItsConfirmationClosed) {
  EXPECT_EQ(&Career().Owner(), UI().panelChree);
  EXPECT_TRUE(screen_.btn1->Owner().IsVisible());
  EXPECT_TRUE(screen_.btn2->Owner().IsVisible());
  EXPECT_FALSE(Confirmation());
}

TEST_F(PushPanel, OnTwiceSaysOnBothTimes) {
  screen_.btn1->Click();
  EXPECT_TRUE(Confirmation());
  EXPECT_EQ(Message(), "个性化推送已打开");
  // Clicked again without closing: the second click must neither hide the confirmation nor flip
  // the message.
  screen_.btn1->Click();
  EXPECT_TRUE(Confirmation());
  EXPECT_EQ(Message(), "个性化推送已打开");
}

TEST_F(PushPanel, OffAfterClosingShowsTheConfirmationAgain) {
  EXPECT_FALSE(Confirmation());
  screen_.btn1->Click();
  EXPECT_TRUE(Confirmation());
  EXPECT_EQ(Message(), "个性化推送已打开");
  screen_.btnCloseSure->Click();
  EXPECT_FALSE(Confirmation());
  screen_.btn2->Click();
  EXPECT_TRUE(Confirmation());
  EXPECT_EQ(Message(), "个性化推送已关闭");
}

TEST_F(PushPanel, TheChosenButtonIsTheOneCheckedAndNeitherBeforeAChoice) {
  // Each button's toggle state: "1" on, "0" off, "" a plain button.
  const auto state = [](const host::Button* button) -> std::string {
    // Two levels are read here: whether the button has a toggle state at all, then its value.
    const std::optional<bool>& checked = button->Owner().Props().checked;
    return checked ? (*checked ? "1" : "0") : "";
  };
  // The state of btn1 comes first, so "10" means on was chosen and "01" off. A plain button would
  // add nothing, so a two-character result also proves that both are toggles.
  const auto checked = [&] { return state(screen_.btn1) + state(screen_.btn2); };
  EXPECT_EQ(checked(), "00");
  screen_.btnShowSure->Click();
  EXPECT_EQ(checked(), "00");
  screen_.btn1->Click();
  EXPECT_EQ(checked(), "10");
  // Choosing the same side twice keeps it checked; a click does not toggle it back.
  screen_.btn1->Click();
  EXPECT_EQ(checked(), "10");
  screen_.btnCloseSure->Click();
  EXPECT_EQ(checked(), "10");  // closing the confirmation changes no choice
  screen_.btn2->Click();
  EXPECT_EQ(checked(), "01");
  EXPECT_EQ(Message(), "个性化推送已关闭");
}

TEST_F(PushPanel, ShowingBeforeAnyChoiceKeepsTheInitialText) {
  // A copy, since a reference would follow the label and the last check would compare the text
  // with itself.
  const std::string initial = Message();
  EXPECT_FALSE(initial.empty());
  screen_.btnShowSure->Click();
  EXPECT_TRUE(Confirmation());
  EXPECT_EQ(Message(), initial);
}

TEST_F(PushPanel, ClosingKeepsTheLastMessageForTheNextShow) {
  screen_.btn2->Click();
  screen_.btnCloseSure->Click();
  EXPECT_FALSE(Confirmation());
  EXPECT_EQ(Message(), "个性化推送已关闭");
  screen_.btnShowSure->Click();
  EXPECT_TRUE(Confirmation());
  EXPECT_EQ(Message(), "个性化推送已关闭");
}

TEST_F(PushPanel, TheChoiceLeavesNoTrace) {
  // Taken after the fixture has started the screen, so files made at startup do not count as a
  // trace.
  const auto before = Files();
  screen_.btn1->Click();
  screen_.btn2->Click();
  screen_.btnCloseSure->Click();
  EXPECT_EQ(Files(), before);

  // A second screen built after the choice must come up with the initial text, which shows that
  // nothing carried over.
  host::Engine second;
  const MainScreen again = BuildMainScreen(second);
  second.Start();
  second.Frame(0.0F);
  // IsShown reads the panel's own flag; the third tab was not opened on this screen, so IsVisible
  // could be false for that reason alone.
  EXPECT_FALSE(again.careerPanel->panelsure->IsShown());
  EXPECT_EQ(again.careerPanel->sol->Text(), "还没有选择个性化推送。");
}

// The component needs only panelsure and sol: without the choice buttons it works, and given
// them it leaves them as they are.
TEST(CareerPanelFields, WorksWithoutTheChoiceButtonsAndNeverTouchesThem) {
  host::Engine engine;
  host::SceneObject& root = engine.CreateObject("career");
  host::SceneObject& sure = root.CreateChild("panelsure");
  host::TextLabel& sol = sure.CreateChild("sol").SetWidget<host::TextLabel>("初始");
  sure.SetShown(false);
  CareerPanel& panel = root.AddComponent<CareerPanel>();
  panel.panelsure = &sure;
  panel.sol = &sol;
  ASSERT_NO_THROW(panel.Clicksure(true));
  EXPECT_TRUE(sure.IsShown());
  EXPECT_EQ(sol.Text(), "个性化推送已打开");
  // Hidden again so that the next Clicksure has to reopen it itself.
  panel.ShowPanel(false);
  ASSERT_NO_THROW(panel.Clicksure(false));
  EXPECT_TRUE(sure.IsShown());
  EXPECT_EQ(sol.Text(), "个性化推送已关闭");

  host::Button& on = root.CreateChild("btn1").SetWidget<host::Button>("打开");
  host::Button& off = root.CreateChild("btn2").SetWidget<host::Button>("关闭");
  // One button gets a toggle state and the other stays plain, so a write to either shows: off
  // would lose its nullopt.
  on.Owner().EditProps([](host::ViewProps& props) { props.checked = false; });
  panel.btn1 = &on;
  panel.btn2 = &off;
  panel.Clicksure(true);
  panel.Clicksure(false);
  EXPECT_EQ(on.Owner().Props().checked, std::optional<bool>(false));
  EXPECT_EQ(off.Owner().Props().checked, std::nullopt);
  EXPECT_EQ(on.Caption(), "打开");
  EXPECT_EQ(off.Caption(), "关闭");
}

// With no fields set, both entry points must throw std::logic_error instead of dereferencing an
// unset panel.
TEST(CareerPanelFields, MissingConfirmationPanelFailsClearly) {
  CareerPanel panel;
  EXPECT_THROW(panel.ShowPanel(true), std::logic_error);
  EXPECT_THROW(panel.Clicksure(true), std::logic_error);
}

}  // namespace
}  // namespace creel::testing
