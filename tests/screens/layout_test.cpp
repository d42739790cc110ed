// The screen layout: every field filled, every button bound, the captions, the row slots, the
// initial visibility (on a first and a later start) and the view properties a view draws from.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/screen_log.h"
#include "storage/sqlite/test_db.h"
#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

using Layout = ScreenTest;

// Each row pairs a field with the name its object must carry. Find(name) has to return that same
// object, so an earlier object with a duplicate name fails the test even when the field itself is
// right. Fields that hold a widget or a component reach their scene object through Owner().
TEST_F(Layout, FillsEveryFieldWithAnObjectNamedAfterIt) {
  screen_ = BuildMainScreen(engine_);
  ASSERT_NE(screen_.root, nullptr);
  EXPECT_EQ(screen_.root->Name(), "Screen");
  EXPECT_EQ(engine_.Find("Screen"), screen_.root);
  const MainUI& ui = UI();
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
    // ASSERT, not EXPECT, because the next line dereferences the object. The streamed name tells
    // which row of the table failed.
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->Name(), name);
    EXPECT_EQ(engine_.Find(name), object) << name << " is not the first object of that name";
    seen.insert(name);
  }
  EXPECT_NE(ui.backBtn->GetWidget<host::Button>(), nullptr);
  // A component has no name of its own, so its place is checked through the object it sits on.
  EXPECT_EQ(screen_.addPanelJob->Owner().Name(), "panelAdd");
  EXPECT_EQ(screen_.listJob->Owner().Name(), "panelList");
  EXPECT_EQ(screen_.careerPanel->Owner().Name(), "panelChree");
  ASSERT_NE(screen_.testDb, nullptr);
  EXPECT_NE(screen_.testDb->img, nullptr);
  EXPECT_EQ(screen_.testDb->img->Owner().Name(), "img");
}

// Walks the whole tree instead of a list of known buttons, so a button added to the layout later
// is covered without touching this test.
TEST_F(Layout, EveryButtonIsBoundAndCaptioned) {
  screen_ = BuildMainScreen(engine_);
  int buttons = 0;
  screen_.root->ForEach([&](host::SceneObject& object) {
    if (auto* button = object.GetWidget<host::Button>()) {
      ++buttons;
      // One handler is the minimum, more are allowed. The object name is streamed because the
      // failure would otherwise not say which button it was.
      EXPECT_GE(button->HandlerCount(), 1U) << object.Name();
      EXPECT_FALSE(button->Caption().empty()) << object.Name();
    }
  });
  // Keeps the test from passing on a tree without buttons, where the checks in the walk would
  // never run.
  EXPECT_GT(buttons, 0);
}

TEST_F(Layout, TwentyHiddenRowSlotsOfThreeLabels) {
  screen_ = BuildMainScreen(engine_);
  host::SceneObject& rows = *screen_.listJob->contentPanel;
  ASSERT_GE(rows.ChildCount(), 20U);
  for (std::size_t i = 0; i < rows.ChildCount(); ++i) {
    host::SceneObject& slot = rows.Child(i);
    // The index list and the children of the content panel must agree in order, so that row i
    // means the same object by either route.
    EXPECT_EQ(screen_.rows.at(i), &slot);
    // IsShown reads the slot's own flag. IsVisible would also be false when only a parent is
    // hidden, which would say nothing about the slot.
    EXPECT_FALSE(slot.IsShown()) << i;
    // Stops here on a wrong count, since the loop below indexes children 0 to 2.
    ASSERT_EQ(slot.ChildCount(), 3U);
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NE(slot.Child(c).GetWidget<host::TextLabel>(), nullptr);
  }
}

// Neither Start nor a frame has run on the engine, so these are the values the layout alone gives,
// before any component acts on them.
TEST_F(Layout, CaptionsAndInitialVisibility) {
  screen_ = BuildMainScreen(engine_);
  const MainUI& ui = UI();
  EXPECT_FALSE(ui.title->Text().empty());
  EXPECT_FALSE(ui.isAccept->Caption().empty());
  // The tick starts off, so consent takes an action by the user.
  EXPECT_FALSE(ui.isAccept->IsOn());
  EXPECT_FALSE(ui.tip->GetWidget<host::TextLabel>()->Text().empty());
  EXPECT_TRUE(ui.requireInput->Multiline());
  // The user panel tells where the catch log lies.
  bool tellsWhere = false;
  ui.panelUser->ForEach([&](host::SceneObject& object) {
    if (auto* label = object.GetWidget<host::TextLabel>()) {
      // Path and file name must stand in the same label. The path is compared with this run's
      // SaveDir(), so a fixed text in the layout would fail. The leading tellsWhere keeps a hit
      // from being overwritten by later labels.
      tellsWhere = tellsWhere || (label->Text().find(SaveDir().string()) != std::string::npos &&
                                  label->Text().find("FishRecord.ini") != std::string::npos);
    }
  });
  EXPECT_TRUE(tellsWhere);
  // The add tab first, the list hidden (its refresh waits until the save folder exists), the
  // consent panel up, every other overlay down.
  EXPECT_TRUE(ui.panelAdd->IsVisible());
  // The panels that are down are checked with IsShown, their own flag, and those that are up with
  // IsVisible, which needs their parents shown too. Each is the stricter question for its case.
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
  // These four lie over the tabs. The tab panels are not in this list, they are checked below as
  // children of "content".
  for (const host::SceneObject* overlay :
       {ui.panelPricy, ui.panelUser, ui.panelPrecy, ui.backPanel}) {
    EXPECT_TRUE(overlay->Props().overlay) << overlay->Name();
  }
  for (host::Button* tab :
       {screen_.btnList, screen_.btnAdd, screen_.btnChree, screen_.btnRequire}) {
    EXPECT_EQ(tab->Owner().Props().role, host::Role::Tab);
    // A tab names the panel it opens. The check is that the target lies directly in "content",
    // beside the other tab panels; which button opens which panel is not settled here.
    const host::SceneObject* target = tab->Owner().Props().target;
    ASSERT_NE(target, nullptr) << tab->Owner().Name();
    EXPECT_EQ(target->Parent(), engine_.Find("content"));
  }
  EXPECT_EQ(screen_.btnSave->Owner().Props().role, host::Role::Primary);
  EXPECT_EQ(screen_.screenLog->text_Log->Owner().Props().role, host::Role::Log);
}

TEST_F(Layout, ALaterStartOpensOnTheListTab) {
  // The folder must exist before the screen is built. Nothing starts the engine in this test, so
  // the choice of the first tab falls while the layout is built, and the bare folder is enough for
  // it: there is no catch log here.
  std::filesystem::create_directories(SaveDir());
  screen_ = BuildMainScreen(engine_);
  EXPECT_TRUE(UI().panelList->IsVisible());
  EXPECT_FALSE(UI().panelAdd->IsShown());
  EXPECT_FALSE(UI().panelChree->IsShown());
  EXPECT_FALSE(UI().panelRequire->IsShown());
  EXPECT_TRUE(UI().panelPricy->IsVisible());
}

// Which object carries which view property: the view's eliding, wrapping, accessibility and keys.
struct HintCase {
  const char* object;
  const char* key;
  const char* value;  // "" : the property is not set
};

// A view property as text, for the table below: "1" for a set flag or an on toggle, "0" for an
// off toggle, the name of a referenced object, the accessible name or the role's style class;
// "" when not set.
std::string PropText(const host::SceneObject& object, std::string_view key) {
  const host::ViewProps& props = object.Props();
  const auto flag = [](bool on) { return std::string(on ? "1" : ""); };
  // Takes a pointer to any widget type that has an Owner(), since a buddy is an input while the
  // key properties refer to buttons. Null becomes "", the same text as an unset flag.
  const auto named = [](const auto* referenced) {
    return referenced == nullptr ? std::string() : referenced->Owner().Name();
  };
  if (key == "hideempty") return flag(props.hide_empty);
  if (key == "wrap") return flag(props.wrap);
  if (key == "elide") return flag(props.elide);
  if (key == "scrolltop") return flag(props.scroll_to_top);
  if (key == "a11y") return props.read_as_row ? "row" : "";
  if (key == "name") return props.accessible_name;
  if (key == "role") return std::string(host::RoleName(props.role));
  // Three states: no value gives "", off gives "0", on gives "1". Testing the optional first keeps
  // an object that is no toggle apart from a toggle that is off.
  if (key == "checked") return props.checked ? (*props.checked ? "1" : "0") : "";
  if (key == "buddy") return named(props.buddy);
  if (key == "escape") return named(props.escape);
  if (key == "enter") return named(props.enter);
  if (key == "submit") return named(props.submit);
  // An unknown key fails the test on its own. Without this, a misspelt key would return "" and
  // satisfy a row that expects an unset property.
  ADD_FAILURE() << "no view property " << key;
  return {};
}

TEST_F(Layout, HintsSitOnTheRightObjects) {
  screen_ = BuildMainScreen(engine_);
  const HintCase cases[] = {
      {"title", "hideempty", "1"},
      {"nameCaption", "buddy", "nameField"},
      {"weightCaption", "buddy", "weightField"},
      {"tipsCaption", "buddy", "tipsField"},
      {"panelUser", "name", "我的渔获日志"},
      {"panelPrecy", "name", "隐私政策"},
      {"panelPricy", "name", "隐私政策"},
      {"backPanel", "name", "反馈状态"},
      {"requireInput", "name", "意见反馈"},
      {"isAccept", "name", "我已阅读并同意隐私政策"},
      {"btnUser", "name", "我的渔获日志"},
      {"btnPrecy", "name", "隐私政策"},
      {"emptyState", "name", "还没有渔获记录"},
      {"panelUser", "escape", "btnUserClose"},
      {"panelPrecy", "escape", "btnPrecyClose"},
      {"backPanel", "escape", "backBtn"},
      {"panelPricy", "escape", ""},  // the consent panel never closes by Esc
      {"addCard", "enter", "btnSave"},
      {"requireInput", "submit", "btnApply"},
      {"btn1", "checked", "0"},
      {"btn2", "checked", "0"},
      {"btn1", "role", ""},  // the filled button is the choice in force, not a fixed one
      {"panelList", "scrolltop", "1"},
      {"listHint", "wrap", "1"},
      {"pricyNotice", "wrap", "1"},
      {"precyText", "wrap", "1"},
      {"sol", "wrap", "1"},
      {"userText", "wrap", "1"},
      {"saveWarning", "elide", "1"},
  };
  std::vector<std::string> rowNames;
  // The names run from "row0" up to kRows - 1, so the check follows the constant when the number
  // of slots changes.
  for (int i = 0; i < ListJob::kRows; ++i) rowNames.push_back("row" + std::to_string(i));
  for (const std::string& row : rowNames) {
    const host::SceneObject* slot = engine_.Find(row);
    ASSERT_NE(slot, nullptr) << row;
    EXPECT_TRUE(slot->Props().read_as_row) << row;
    // Read in this order: date, name, weight; only the name gives way.
    EXPECT_EQ(slot->Child(0).Name(), row + "Date");
    EXPECT_TRUE(slot->Child(1).Props().elide) << row;
    EXPECT_FALSE(slot->Child(0).Props().elide) << row;
    EXPECT_FALSE(slot->Child(2).Props().elide) << row;
  }
  for (const HintCase& c : cases) {
    const host::SceneObject* object = engine_.Find(c.object);
    ASSERT_NE(object, nullptr) << c.object;
    // For panelUser and "escape", PropText follows props.escape to its button and returns the
    // owner's name, "btnUserClose". The checks below then look that name up again as an object.
    EXPECT_EQ(PropText(*object, c.key), c.value) << c.object << " " << c.key;
    const std::string_view key = c.key;
    // An empty string starts with its terminator. Such a row refers to no object, so there is
    // nothing to follow up.
    if (*c.value == '\0') continue;
    // A property that names another object names one of the right kind, where the view looks for
    // it.
    if (key == "buddy") {
      const host::SceneObject* input = engine_.Find(c.value);
      ASSERT_NE(input, nullptr) << c.value;
      EXPECT_NE(input->GetWidget<host::TextInput>(), nullptr) << c.value;
      // Caption and input must be siblings, which rules out a caption tied to an input in another
      // card.
      EXPECT_EQ(input->Parent(), object->Parent()) << c.value;
    }
    if (key == "escape" || key == "enter" || key == "submit") {
      const host::SceneObject* button = engine_.Find(c.value);
      ASSERT_NE(button, nullptr) << c.value;
      EXPECT_NE(button->GetWidget<host::Button>(), nullptr) << c.value;
      // The buttons for Esc and Enter have to lie inside the object that names them, so a key
      // cannot press a button elsewhere on the screen. "submit" is exempt because its row starts
      // from the input itself, and the button is not a child of that.
      if (key != "submit") {
        EXPECT_EQ(object->Find(c.value), button) << c.value << " is not inside " << c.object;
      }
    }
  }
}

// No text widens a card: every label longer than a short line wraps (or elides).
TEST_F(Layout, EveryLongerLabelWrapsOrElides) {
  screen_ = BuildMainScreen(engine_);
  // Counts the labels that were really long enough to test, so that a change in the texts or the
  // walk cannot leave the test empty.
  std::size_t checked = 0;
  screen_.root->ForEach([&](host::SceneObject& object) {
    const auto* label = object.GetWidget<host::TextLabel>();
    if (label == nullptr) return;
    std::size_t characters = 0;
    // Counts characters, not bytes: in UTF-8 each byte of the form 10xxxxxx continues a character
    // and is skipped. "鲫鱼" has 6 bytes, 4 of them continuations, and counts as 2.
    for (const char c : label->Text()) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // A label of 16 characters may stay on one line, one of 17 has to wrap or elide. The return
    // leaves only the lambda, and the walk goes on.
    if (characters <= 16) return;
    ++checked;
    EXPECT_TRUE(object.Props().wrap || object.Props().elide) << object.Name();
  });
  EXPECT_GE(checked, 5U);
}

TEST_F(Layout, CatchInputsAreBounded) {
  screen_ = BuildMainScreen(engine_);
  // Name and weight are pinned to an exact limit. The notes only need one above zero, so their
  // limit can change without breaking this test.
  EXPECT_EQ(screen_.addPanelJob->nameField->MaxLength(), 200U);
  EXPECT_EQ(screen_.addPanelJob->weightField->MaxLength(), 200U);
  EXPECT_GT(screen_.addPanelJob->tipsField->MaxLength(), 0U);
}

// The privacy texts say what the app really does with the network.
TEST_F(Layout, ThePrivacyTextsTellAboutTheServer) {
  screen_ = BuildMainScreen(engine_);
  // The short notice and the full text must each contain all five phrases, word for word. A
  // rewording that keeps the meaning still fails and needs the list changed with it.
  for (const char* name : {"pricyNotice", "precyText"}) {
    const std::string& text = engine_.Find(name)->GetWidget<host::TextLabel>()->Text();
    for (const char* fact : {"这台设备上", "每次启动", "网络地址", "时间", "没有加密"}) {
      EXPECT_NE(text.find(fact), std::string::npos) << name << " does not say " << fact;
    }
  }
}

}  // namespace
}  // namespace creel::testing
