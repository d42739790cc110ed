// The screen layout: every field filled, every button bound, the captions, the row slots, the
// initial visibility (on a first and a later start) and the view properties a view draws from.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/screen_log.h"
#include "storage/sqlite/test_db.h"
#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

using Layout = ScreenTest;

// Builds the main screen through BuildMainScreen and inspects the object tree it returns, mostly
// without clicking or typing anything. Each test builds its own screen into screen_ first, and
// only then reads it through UI(), through screen_ itself or by name with engine_.Find. Because
// the first tab depends on whether the save folder exists, a test that wants a later start has to
// create that folder before it builds. The checks go from the objects and their widgets to the
// Props() that hold roles, flags, key buttons and accessible names.
TEST_F(Layout, FillsEveryFieldWithAnObjectNamedAfterIt) {
  screen_ = BuildMainScreen(engine_);
  ASSERT_NE(screen_.root, nullptr);
  EXPECT_EQ(screen_.root->Name(), "Screen");
  EXPECT_EQ(engine_.Find("Screen"), screen_.root);
  const MainUI& ui = UI();
  // Panels are scene objects already, while widgets and components are reached through Owner(), so
  // that one table can hold both kinds. A new field needs a row here to be covered.
  const std::pair<const host::SceneObject*, const char*> fields[] = {
      {ui.panelList, "panelList"},
      {ui.panelAdd, "panelAdd"},
      {ui.panelChree, "panelChree"},
      {ui.panelPricy, "panelPricy"},
      {ui.panelRequire, "panelRequire"},
      {ui.panelUser, "panelUser"},
      {ui.panelPrecy, "panelPrecy"},
      {&ui.requireInput->Owner(), "requireInput"},
      {ui.backPanel, "backPanel"},
      {ui.backBtn, "backBtn"},
      {&ui.backText->Owner(), "backText"},
      {ui.tip, "tip"},
      {&ui.isAccept->Owner(), "isAccept"},
      {&ui.title->Owner(), "title"},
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
    // ASSERT ends the test at a null entry, because the next line reads through the pointer.
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->Name(), name);
    // Comparing addresses catches a second object with the same name that the search meets
    // earlier; comparing names alone would let it pass.
    EXPECT_EQ(engine_.Find(name), object) << name << " is not the first object of that name";
    seen.insert(name);
  }
  // backBtn is held as a scene object, so its Button has to be looked up on it.
  EXPECT_NE(ui.backBtn->GetWidget<host::Button>(), nullptr);
  // The components sit on the panels they serve, so their owners carry the panels' names.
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
  // Without a count the test would also pass on a tree with no buttons, since the checks above
  // would never run.
  EXPECT_GT(buttons, 0);
}

TEST_F(Layout, TwentyHiddenRowSlotsOfThreeLabels) {
  screen_ = BuildMainScreen(engine_);
  host::SceneObject& rows = *screen_.listJob->contentPanel;
  // ASSERT keeps the loop below from running over too few slots and passing without having checked
  // twenty.
  ASSERT_GE(rows.ChildCount(), 20U);
  for (std::size_t i = 0; i < rows.ChildCount(); ++i) {
    host::SceneObject& slot = rows.Child(i);
    // The slots in screen_.rows and the children of the content panel must be the same objects in
    // the same order, because other tests reach a slot by its index.
    EXPECT_EQ(screen_.rows.at(i), &slot);
    EXPECT_FALSE(slot.IsShown()) << i;
    ASSERT_EQ(slot.ChildCount(), 3U);
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NE(slot.Child(c).GetWidget<host::TextLabel>(), nullptr);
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
  // One label has to hold both the folder and the file name. They are searched for separately, so
  // the text between them is not fixed. Once a label matches, the flag stays true for the rest of
  // the walk.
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
  EXPECT_EQ(engine_.Find("content")->Props().layout, host::Layout::Stack);
  EXPECT_EQ(engine_.Find("topBar")->Props().role, host::Role::TopBar);
  EXPECT_EQ(engine_.Find("tabBar")->Props().role, host::Role::TabBar);
  for (const host::SceneObject* overlay :
       {ui.panelPricy, ui.panelUser, ui.panelPrecy, ui.backPanel}) {
    EXPECT_TRUE(overlay->Props().overlay) << overlay->Name();
  }
  for (host::Button* tab :
       {screen_.btnList, screen_.btnAdd, screen_.btnChree, screen_.btnRequire}) {
    EXPECT_EQ(tab->Owner().Props().role, host::Role::Tab);
    // The target is checked to be a direct child of "content"; which panel belongs to which tab is
    // not compared here.
    const host::SceneObject* target = tab->Owner().Props().target;
    ASSERT_NE(target, nullptr) << tab->Owner().Name();
    EXPECT_EQ(target->Parent(), engine_.Find("content"));
  }
  EXPECT_EQ(screen_.btnSave->Owner().Props().role, host::Role::Primary);
  EXPECT_EQ(screen_.screenLog->text_Log->Owner().Props().role, host::Role::Log);
}

TEST_F(Layout, ALaterStartOpensOnTheListTab) {
  // The existing folder is what makes this a later start. It has to be there before the build,
  // which picks the first tab: without it the add tab opens, as CaptionsAndInitialVisibility
  // checks.
  std::filesystem::create_directories(SaveDir());
  screen_ = BuildMainScreen(engine_);
  EXPECT_TRUE(UI().panelList->IsVisible());
  EXPECT_FALSE(UI().panelAdd->IsShown());
  EXPECT_FALSE(UI().panelChree->IsShown());
  EXPECT_FALSE(UI().panelRequire->IsShown());
  // The save folder alone does not count as consent, so this panel is up on a later start too.
  EXPECT_TRUE(UI().panelPricy->IsVisible());
}

// Which object carries which view property: the view's eliding, wrapping, accessibility and keys.
TEST_F(Layout, HintsSitOnTheRightObjects) {
  screen_ = BuildMainScreen(engine_);
  // Throws instead of using ASSERT, which returns without a value and so cannot stand in a lambda
  // that returns a reference. GoogleTest reports the exception as a failure of the test, with the
  // missing name in its text.
  const auto props = [&](const char* name) -> const host::ViewProps& {
    const host::SceneObject* object = engine_.Find(name);
    if (object == nullptr) throw std::runtime_error(std::string("no object ") + name);
    return object->Props();
  };

  // Flags that are set.
  const struct {
    const char* object;
    // A pointer to member lets each row name its own flag: the first row reads
    // props("title").hide_empty.
    bool host::ViewProps::*flag;
    const char* what;
  } flags[] = {
      {"title", &host::ViewProps::hide_empty, "hide_empty"},
      {"panelList", &host::ViewProps::scroll_to_top, "scroll_to_top"},
      {"listHint", &host::ViewProps::wrap, "wrap"},
      {"pricyNotice", &host::ViewProps::wrap, "wrap"},
      {"precyText", &host::ViewProps::wrap, "wrap"},
      {"sol", &host::ViewProps::wrap, "wrap"},
      {"userText", &host::ViewProps::wrap, "wrap"},
      {"saveWarning", &host::ViewProps::elide, "elide"},
  };
  for (const auto& c : flags) EXPECT_TRUE(props(c.object).*c.flag) << c.object << " " << c.what;

  const std::pair<const char*, const char*> names[] = {
      {"panelUser", "我的渔获日志"},    {"panelPrecy", "隐私政策"},
      {"panelPricy", "隐私政策"},       {"backPanel", "反馈状态"},
      {"requireInput", "意见反馈"},     {"isAccept", "我已阅读并同意隐私政策"},
      {"btnUser", "我的渔获日志"},      {"btnPrecy", "隐私政策"},
      {"emptyState", "还没有渔获记录"},
  };
  for (const auto& [object, name] : names) EXPECT_EQ(props(object).accessible_name, name) << object;

  // The weight asks an on-screen keyboard for numbers; the name is free text.
  EXPECT_EQ(props("weightField").input_hint, host::InputHint::Number);
  EXPECT_EQ(props("nameField").input_hint, host::InputHint::None);

  // The two push buttons are toggles, both off; the filled one is the choice in force, not a
  // fixed role.
  for (const char* toggle : {"btn1", "btn2"})
    EXPECT_EQ(props(toggle).checked, std::optional<bool>(false)) << toggle;
  EXPECT_EQ(props("btn1").role, host::Role::None);

  // A caption names the input beside it.
  const std::pair<const char*, const char*> buddies[] = {
      {"nameCaption", "nameField"}, {"weightCaption", "weightField"}, {"tipsCaption", "tipsField"}};
  // The caption's buddy is the input widget itself, not its object, and both have to lie under the
  // same parent.
  for (const auto& [caption, field] : buddies) {
    const host::SceneObject* input = engine_.Find(field);
    ASSERT_NE(input, nullptr) << field;
    // Needed before the comparison: if the widget were missing, a caption without a buddy would
    // compare null with null and pass.
    ASSERT_NE(input->GetWidget<host::TextInput>(), nullptr) << field;
    EXPECT_EQ(props(caption).buddy, input->GetWidget<host::TextInput>()) << caption;
    EXPECT_EQ(input->Parent(), engine_.Find(caption)->Parent()) << field;
  }

  // The buttons that keys click: Esc on an overlay, Enter in a card's inputs, Ctrl+Enter in a
  // multiline input. Esc's and Enter's button lie inside the object that names it.
  const struct {
    const char* object;
    // Holds which of the three key properties to read. The "addCard" row, for example, reads
    // props("addCard").enter and expects the button of "btnSave".
    host::Button* host::ViewProps::*key;
    const char* what;
    const char* button;  // nullptr: none
  } keys[] = {
      {"panelUser", &host::ViewProps::escape, "escape", "btnUserClose"},
      {"panelPrecy", &host::ViewProps::escape, "escape", "btnPrecyClose"},
      {"backPanel", &host::ViewProps::escape, "escape", "backBtn"},
      {"panelPricy", &host::ViewProps::escape, "escape", nullptr},  // consent never closes by Esc
      {"addCard", &host::ViewProps::enter, "enter", "btnSave"},
      {"requireInput", &host::ViewProps::submit, "submit", "btnApply"},
  };
  for (const auto& c : keys) {
    const host::Button* named = props(c.object).*c.key;
    // A row without a button demands that the property is null, so giving panelPricy an Esc button
    // fails here.
    if (c.button == nullptr) {
      EXPECT_EQ(named, nullptr) << c.object << " " << c.what;
      continue;
    }
    const host::SceneObject* button = engine_.Find(c.button);
    ASSERT_NE(button, nullptr) << c.button;
    // As with the captions, a missing widget would otherwise equal a property that was never set.
    ASSERT_NE(button->GetWidget<host::Button>(), nullptr) << c.button;
    EXPECT_EQ(named, button->GetWidget<host::Button>()) << c.object << " " << c.what;
    // Submit is left out because requireInput is itself an input and does not contain its button.
    // For the other two, searching from the naming object must lead to the same button as
    // searching the whole scene.
    if (c.key != &host::ViewProps::submit) {
      EXPECT_EQ(engine_.Find(c.object)->Find(c.button), button)
          << c.button << " is not inside " << c.object;
    }
  }

  std::vector<std::string> rowNames;
  for (int i = 0; i < ListJob::kRows; ++i) rowNames.push_back("row" + std::to_string(i));
  for (const std::string& row : rowNames) {
    const host::SceneObject* slot = engine_.Find(row);
    ASSERT_NE(slot, nullptr) << row;
    EXPECT_TRUE(slot->Props().read_as_row) << row;
    // Read in this order: date, name, weight; only the name gives way.
    EXPECT_EQ(slot->Child(0).Name(), row + "Date");
    // Child 1 is the name, between the date and the weight. If space runs out it is shortened,
    // while the other two stay whole.
    EXPECT_TRUE(slot->Child(1).Props().elide) << row;
    EXPECT_FALSE(slot->Child(0).Props().elide) << row;
    EXPECT_FALSE(slot->Child(2).Props().elide) << row;
  }
}

// No text widens a card: every label longer than a short line wraps (or elides).
TEST_F(Layout, EveryLongerLabelWrapsOrElides) {
  screen_ = BuildMainScreen(engine_);
  std::size_t checked = 0;
  screen_.root->ForEach([&](host::SceneObject& object) {
    const auto* label = object.GetWidget<host::TextLabel>();
    if (label == nullptr) return;
    std::size_t characters = 0;
    // Counts characters, not bytes: in UTF-8 the bytes that continue a character have 10 as their
    // top bits, and they are skipped. "鲫鱼" has six bytes, four of them continuing, and counts as
    // 2.
    for (const char c : label->Text()) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Exactly 16 characters still pass as a short line; the rule starts at 17.
    if (characters <= 16) return;
    ++checked;
    EXPECT_TRUE(object.Props().wrap || object.Props().elide) << object.Name();
  });
  // Keeps the test from passing because hardly any label was long enough to be checked.
  EXPECT_GE(checked, 5U);
}

TEST_F(Layout, CatchInputsAreBounded) {
  screen_ = BuildMainScreen(engine_);
  EXPECT_EQ(screen_.addPanelJob->nameField->MaxLength(), 200U);
  EXPECT_EQ(screen_.addPanelJob->weightField->MaxLength(), 200U);
  // For the tips only a limit above zero is required, so its size can change without touching this
  // test.
  EXPECT_GT(screen_.addPanelJob->tipsField->MaxLength(), 0U);
}

// The privacy texts say what the app really does with the network.
TEST_F(Layout, ThePrivacyTextsTellAboutTheServer) {
  screen_ = BuildMainScreen(engine_);
  // The notice on the consent panel and the full policy text must both hold every fact, so a
  // change to one cannot leave the other behind.
  for (const char* name : {"pricyNotice", "precyText"}) {
    const std::string& text = engine_.Find(name)->GetWidget<host::TextLabel>()->Text();
    // In order: on this device, at every start, network address, time, not encrypted. The match is
    // literal, so rewording a text means changing these words too.
    for (const char* fact : {"这台设备上", "每次启动", "网络地址", "时间", "没有加密"}) {
      EXPECT_NE(text.find(fact), std::string::npos) << name << " does not say " << fact;
    }
  }
}

}  // namespace
}  // namespace creel::testing
