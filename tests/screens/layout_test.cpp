// The screen layout: every field filled, every button bound, the captions, the row slots, the
// initial visibility and the hints a view draws from.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "diagnostics/screen_log.h"
#include "storage/sqlite/test_db.h"
#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

using Layout = ScreenTest;

TEST_F(Layout, FillsEveryFieldWithAnObjectNamedAfterIt) {
  screen_ = BuildMainScreen(engine_);
  ASSERT_NE(screen_.root, nullptr);
  EXPECT_EQ(screen_.root->Name(), "Screen");
  EXPECT_EQ(engine_.Find("Screen"), screen_.root);
  const MainUI& ui = UI();
  const std::pair<const host::SceneObject*, const char*> fields[] = {
      {ui.panelList, "panelList"},       {ui.panelAdd, "panelAdd"},
      {ui.panelChree, "panelChree"},     {ui.panelPricy, "panelPricy"},
      {ui.panelRequire, "panelRequire"}, {ui.panelUser, "panelUser"},
      {ui.panelPrecy, "panelPrecy"},     {&ui.requireInput->Owner(), "requireInput"},
      {ui.backPanel, "backPanel"},       {ui.backBtn, "backBtn"},
      {&ui.backText->Owner(), "backText"}, {ui.tip, "tip"},
      {&ui.isAccept->Owner(), "isAccept"}, {&ui.title->Owner(), "title"},
      {&screen_.addPanelJob->nameField->Owner(), "nameField"},
      {&screen_.addPanelJob->weightField->Owner(), "weightField"},
      {&screen_.addPanelJob->tipsField->Owner(), "tipsField"},
      {screen_.listJob->contentPanel, "contentPanel"},
      {&screen_.careerPanel->btn1->Owner(), "btn1"},
      {&screen_.careerPanel->btn2->Owner(), "btn2"},
      {screen_.careerPanel->panelsure, "panelsure"},
      {&screen_.careerPanel->sol->Owner(), "sol"},
      {&screen_.screenLog->text_Log->Owner(), "text_Log"},
  };
  std::set<std::string> seen;
  for (const auto& [object, name] : fields) {
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->Name(), name);
    EXPECT_EQ(engine_.Find(name), object) << name << " is not the first object of that name";
    seen.insert(name);
  }
  EXPECT_NE(ui.backBtn->GetWidget<host::Button>(), nullptr);
  EXPECT_EQ(screen_.addPanelJob->Owner().Name(), "panelAdd");
  EXPECT_EQ(screen_.listJob->Owner().Name(), "panelList");
  EXPECT_EQ(screen_.careerPanel->Owner().Name(), "panelChree");
  ASSERT_NE(screen_.testDb, nullptr);
  EXPECT_NE(screen_.testDb->img, nullptr);
  EXPECT_EQ(screen_.testDb->img->Owner().Name(), "img");
}

TEST_F(Layout, EveryButtonIsBoundAndCaptioned) {
  screen_ = BuildMainScreen(engine_);
  int buttons = 0;
  screen_.root->ForEach([&](host::SceneObject& object) {
    if (auto* button = object.GetWidget<host::Button>()) {
      ++buttons;
      EXPECT_GE(button->HandlerCount(), 1U) << object.Name();
      EXPECT_FALSE(button->Caption().empty()) << object.Name();
    }
  });
  EXPECT_GT(buttons, 0);
}

TEST_F(Layout, TwentyHiddenRowSlotsOfThreeLabels) {
  screen_ = BuildMainScreen(engine_);
  host::SceneObject& rows = *screen_.listJob->contentPanel;
  ASSERT_GE(rows.ChildCount(), 20U);
  for (std::size_t i = 0; i < rows.ChildCount(); ++i) {
    host::SceneObject& slot = rows.Child(i);
    EXPECT_EQ(screen_.rows.at(i), &slot);
    EXPECT_FALSE(slot.IsShown()) << i;
    ASSERT_EQ(slot.ChildCount(), 3U);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NE(slot.Child(c).GetWidget<host::TextLabel>(), nullptr);
  }
}

TEST_F(Layout, CaptionsAndInitialVisibility) {
  screen_ = BuildMainScreen(engine_);
  const MainUI& ui = UI();
  EXPECT_FALSE(ui.title->Text().empty());
  EXPECT_FALSE(ui.isAccept->Caption().empty());
  EXPECT_FALSE(ui.isAccept->IsOn());
  EXPECT_FALSE(ui.tip->GetWidget<host::TextLabel>()->Text().empty());
  EXPECT_TRUE(ui.requireInput->Multiline());
  // The user panel tells where the catch log lies.
  bool tellsWhere = false;
  ui.panelUser->ForEach([&](host::SceneObject& object) {
    if (auto* label = object.GetWidget<host::TextLabel>()) {
      tellsWhere = tellsWhere || (label->Text().find(SaveDir().string()) != std::string::npos &&
                                  label->Text().find("FishRecord.ini") != std::string::npos);
    }
  });
  EXPECT_TRUE(tellsWhere);
  // The add tab first, the list hidden (its refresh waits until the save folder exists), the
  // consent panel up, every other overlay down.
  EXPECT_TRUE(ui.panelAdd->IsVisible());
  EXPECT_FALSE(ui.panelList->IsShown());
  EXPECT_FALSE(ui.panelChree->IsShown());
  EXPECT_FALSE(ui.panelRequire->IsShown());
  EXPECT_TRUE(ui.panelPricy->IsVisible());
  EXPECT_FALSE(ui.tip->IsShown());
  EXPECT_FALSE(ui.panelUser->IsShown());
  EXPECT_FALSE(ui.panelPrecy->IsShown());
  EXPECT_FALSE(ui.backPanel->IsShown());
}

TEST_F(Layout, HintsDescribeAPhoneScreen) {
  screen_ = BuildMainScreen(engine_);
  const MainUI& ui = UI();
  EXPECT_EQ(engine_.Find("content")->Hint("layout"), "stack");
  EXPECT_EQ(engine_.Find("topBar")->Hint("role"), "topbar");
  EXPECT_EQ(engine_.Find("tabBar")->Hint("role"), "tabbar");
  for (const host::SceneObject* overlay : {ui.panelPricy, ui.panelUser, ui.panelPrecy, ui.backPanel}) {
    EXPECT_EQ(overlay->Hint("overlay"), "1") << overlay->Name();
  }
  for (host::Button* tab : {screen_.btnList, screen_.btnAdd, screen_.btnChree, screen_.btnRequire}) {
    EXPECT_EQ(tab->Owner().Hint("role"), "tab");
    const host::SceneObject* target = engine_.Find(tab->Owner().Hint("target"));
    ASSERT_NE(target, nullptr) << tab->Owner().Name();
    EXPECT_EQ(target->Parent(), engine_.Find("content"));
  }
  EXPECT_EQ(screen_.btnSave->Owner().Hint("role"), "primary");
  EXPECT_EQ(screen_.screenLog->text_Log->Owner().Hint("role"), "log");
}

}  // namespace
}  // namespace creel::testing
