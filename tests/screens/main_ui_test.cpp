// The main screen: start-up on a fresh and a used installation (the tab it opens on, what is on
// screen while the link connects), the consent gate, the tabs, the overlay toggles and the status
// panel's back button, driven through the engine and the layout's buttons.
#include "screens/main_ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/platform.h"
#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

using MainUIStartup = ScreenTest;

TEST_F(MainUIStartup, FreshInstallationCreatesTheSaveFolderAndAsksForConsent) {
  // The fixture makes only the shipped folder, so the persistent one must still be missing here.
  // Any WriteFile() before this point would create it and turn the case into a used installation.
  ASSERT_FALSE(std::filesystem::exists(Persistent()));
  StartScreen();

  EXPECT_EQ(UI().path, SaveDir().string());
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir()));
  // ReadFile() gives nullopt for a file it can't open, so comparing with an optional holding ""
  // proves that the file exists and is empty, not merely that there is nothing to read.
  EXPECT_EQ(ReadFile(InitInfoFile()), std::optional<std::string>(""));
  EXPECT_EQ(UI().title->Text(), "");
  EXPECT_TRUE(UI().panelPricy->IsVisible());
  // What the user sees behind the notice: the add tab; nothing has read the catch log yet.
  EXPECT_TRUE(UI().panelAdd->IsVisible());
  EXPECT_FALSE(UI().panelList->IsVisible());
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(MainUIStartup, ComponentsKnowTheSaveFolderBeforeTheFirstFrame) {
  // Built by hand because StartScreen() runs Start() and the first frame in one go, and this test
  // has to look between the two: the jobs have their path after Start(), the main component gets
  // its own only in the first frame.
  screen_ = BuildMainScreen(engine_);
  EXPECT_EQ(UI().path, "");
  EXPECT_EQ(screen_.addPanelJob->path, "");
  engine_.Start();
  EXPECT_EQ(screen_.addPanelJob->path, SaveDir().string());
  EXPECT_EQ(screen_.listJob->path, SaveDir().string());
  EXPECT_EQ(UI().path, "");
  Frame();
  EXPECT_EQ(UI().path, SaveDir().string());
}

TEST_F(MainUIStartup, UsedInstallationKeepsTheTitleAndHidesAcceptedConsent) {
  // WriteFile() also creates the parent folders, so this one call makes the save folder exist.
  // That is what marks the installation as used and keeps the layout's title.
  WriteFile(InitInfoFile(), "\n[info]\nisPriacy=1\n");
  StartScreen();
  EXPECT_EQ(UI().title->Text(), "欢迎回来");
  // IsShown() reads the panel's own flag, while IsVisible() also needs its parents shown. Checking
  // the flag proves that the panel itself was put away.
  EXPECT_FALSE(UI().panelPricy->IsShown());
  EXPECT_EQ(ReadFile(InitInfoFile()), std::optional<std::string>("\n[info]\nisPriacy=1\n"));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// The save folder alone makes an installation count as used: the title stays although no consent
// is stored, and the notice is still up.
TEST_F(MainUIStartup, UsedInstallationWithoutConsentFileCreatesItEmpty) {
  std::filesystem::create_directories(SaveDir());
  StartScreen();
  EXPECT_EQ(UI().title->Text(), "欢迎回来");
  EXPECT_EQ(ReadFile(InitInfoFile()), std::optional<std::string>(""));
  EXPECT_TRUE(UI().panelPricy->IsShown());
}

struct FlagCase {
  const char* stored;  // the file's text
  bool accepted;
};

// A class of its own and not an alias like the other suites, since TEST_P needs the parameter
// interface beside the screen fixture.
class MainUIConsentFlag : public ScreenTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(MainUIConsentFlag, StoredFlagDecidesTheConsentPanel) {
  WriteFile(InitInfoFile(), GetParam().stored);
  StartScreen();
  EXPECT_EQ(UI().panelPricy->IsShown(), !GetParam().accepted) << GetParam().stored;
}

// A whole number other than 0 accepts, so 2 and -1 count like 1, and blanks around the number are
// ignored. Text that is no number, an empty value, a missing key or an empty file leaves the panel
// up. The section name is case-sensitive: "[Info]" is not found.
INSTANTIATE_TEST_SUITE_P(Values, MainUIConsentFlag,
                         ::testing::Values(FlagCase{"[info]\nisPriacy=1\n", true},
                                           FlagCase{"[info]\nisPriacy= 1 \n", true},
                                           FlagCase{"[info]\nisPriacy=2\n", true},
                                           FlagCase{"[info]\nisPriacy=-1\n", true},
                                           FlagCase{"[info]\nisPriacy=0\n", false},
                                           FlagCase{"[info]\nisPriacy=True\n", false},
                                           FlagCase{"[info]\nisPriacy=\n", false},
                                           FlagCase{"[info]\nother=1\n", false},
                                           FlagCase{"[Info]\nisPriacy=1\n", false},
                                           FlagCase{"", false}));

TEST_F(MainUIStartup, SaveFolderThatCannotBeMadeEndsTheStartUp) {
  // The persistent data "folder" is a file: the save directory cannot be created.
  WriteFile(Persistent(), "not a folder");
  StartScreen();
  // The failure arrives as a console error and does not leave Frame() as an exception, so
  // StartScreen() returns and the half-started screen can be examined.
  EXPECT_FALSE(Errors().empty());
  EXPECT_TRUE(UI().panelPricy->IsShown());    // as the layout gave it
  EXPECT_EQ(UI().title->Text(), "欢迎回来");  // the sequence ended before the title step
}

TEST_F(MainUIStartup, ALaterStartOpensOnTheListOfCatches) {
  WriteFile(RecordFile(), "[rawdata]\ncount=1\n[record1]\nName=鲤鱼\nDate=d\nWeight=2\n");
  WriteFile(InitInfoFile(), "[info]\nisPriacy=1\n");
  StartScreen();
  EXPECT_TRUE(UI().panelList->IsVisible());
  EXPECT_FALSE(UI().panelAdd->IsShown());
  EXPECT_FALSE(UI().panelChree->IsShown());
  EXPECT_FALSE(UI().panelRequire->IsShown());
  EXPECT_EQ(RowLabel(0, 1).Text(), "鲤鱼");
  EXPECT_TRUE(screen_.rows[0]->IsVisible());
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(MainUIStartup, ALaterStartWithAnEmptySaveFolderOpensOnTheEmptyList) {
  // No catch log is written: the existing folder alone decides that the list tab opens, and the
  // list then shows its empty state in place of the content panel.
  std::filesystem::create_directories(SaveDir());
  StartScreen();
  EXPECT_TRUE(UI().panelList->IsShown());
  EXPECT_FALSE(UI().panelAdd->IsShown());
  EXPECT_TRUE(UI().panelPricy->IsVisible());  // the notice lies over the list
  EXPECT_TRUE(screen_.emptyState->IsShown());
  EXPECT_FALSE(screen_.listJob->contentPanel->IsShown());
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// What a Presenter hook saw when start-up put the screen on display.
struct Presented {
  bool consentShown;
  std::string title;
  bool linkMade;
};

// Records the screen's state at the moment the hook runs, as copied values, because later steps of
// the start-up change it. The hook may use UI() since StartScreen() assigns screen_ before it
// starts the engine. It captures this, so the destructor must clear it before the fixture goes
// away.
class MainUIPresent : public ScreenTest {
 protected:
  MainUIPresent() {
    host::Presenter::Set([this] {
      seen_.push_back(
          {UI().panelPricy->IsShown(), UI().title->Text(), UI().m_tcpClient != nullptr});
    });
  }
  ~MainUIPresent() override { host::Presenter::Set({}); }
  std::vector<Presented> seen_;
};

TEST_F(MainUIPresent, AFirstStartPresentsTheNoticeAndTheEmptiedTitleBeforeConnecting) {
  StartScreen();
  // Fatal on purpose: the lines below index seen_[0], which would be out of range if nothing had
  // been presented.
  ASSERT_EQ(seen_.size(), 1U);
  EXPECT_TRUE(seen_[0].consentShown);
  EXPECT_EQ(seen_[0].title, "");
  EXPECT_FALSE(seen_[0].linkMade);
  EXPECT_NE(UI().m_tcpClient, nullptr);  // Connect came after
  Frame();
  EXPECT_EQ(seen_.size(), 1U);  // once, at start-up only
}

TEST_F(MainUIPresent, AnAcceptedNoticeIsAlreadyGoneWhenTheScreenIsPresented) {
  WriteFile(InitInfoFile(), "[info]\nisPriacy=1\n");
  StartScreen();
  ASSERT_EQ(seen_.size(), 1U);
  EXPECT_FALSE(seen_[0].consentShown);
  EXPECT_EQ(seen_[0].title, "欢迎回来");
  EXPECT_FALSE(seen_[0].linkMade);
}

TEST_F(MainUIPresent, AStartUpThatFailsBeforeTheDecisionPresentsNothing) {
  WriteFile(Persistent(), "not a folder");
  StartScreen();
  EXPECT_FALSE(Errors().empty());
  EXPECT_TRUE(seen_.empty());
  // Connecting comes after the step that failed, so the client was never made.
  EXPECT_EQ(UI().m_tcpClient, nullptr);
}

using MainUIConsent = ScreenTest;

TEST_F(MainUIConsent, ConfirmingWithoutTheTickShowsTheHintAndWritesNothing) {
  StartScreen();
  EXPECT_FALSE(UI().tip->IsShown());
  screen_.btnSure->Click();
  EXPECT_TRUE(UI().tip->IsVisible());
  EXPECT_TRUE(UI().panelPricy->IsVisible());
  EXPECT_EQ(ReadFile(InitInfoFile()), std::optional<std::string>(""));

  UI().isAccept->SetOn(true);
  screen_.btnSure->Click();
  EXPECT_FALSE(UI().panelPricy->IsShown());
  EXPECT_TRUE(UI().tip->IsShown());  // never hidden by the screen
  // The section is added to an empty file with a blank line before it, the same text that the
  // used-installation test starts from.
  EXPECT_EQ(ReadFile(InitInfoFile()), std::optional<std::string>("\n[info]\nisPriacy=1\n"));
  EXPECT_TRUE(UI().panelAdd->IsVisible());  // the tab that lay under the notice
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(MainUIConsent, AcceptanceHoldsAtTheNextStart) {
  StartScreen();
  UI().isAccept->SetOn(true);
  screen_.btnSure->Click();

  // A second engine and screen over the same persistent folder play the next launch. The
  // acceptance has to come from the file, and the title stays because the folder now exists.
  host::Engine second;
  const MainScreen again = BuildMainScreen(second);
  second.Start();
  second.Frame(0.0F);
  EXPECT_FALSE(again.mainUI->panelPricy->IsShown());
  EXPECT_EQ(again.mainUI->title->Text(), "欢迎回来");
}

TEST_F(MainUIConsent, ConfirmingAgainRewritesTheFlagInPlace) {
  // Everything but the flag's line must survive: the line without an equals sign, the other key,
  // the blank line and the second section. The flag's line itself loses its spaces, from "isPriacy
  // = 0" to "isPriacy=1".
  WriteFile(InitInfoFile(), "note without equals\n[info]\nisPriacy = 0\nother=x\n\n[more]\nk=v\n");
  StartScreen();
  EXPECT_TRUE(UI().panelPricy->IsShown());
  UI().isAccept->SetOn(true);
  UI().ClickSure();
  EXPECT_EQ(ReadFile(InitInfoFile()),
            std::optional<std::string>(
                "note without equals\n[info]\nisPriacy=1\nother=x\n\n[more]\nk=v\n"));
}

TEST_F(MainUIConsent, FailedSaveKeepsTheConsentPanel) {
  StartScreen();
  // With the folder gone after start-up the flag can't be written. Clearing the console first ties
  // the single error counted below to this click.
  std::filesystem::remove_all(SaveDir());
  console_.Clear();
  UI().isAccept->SetOn(true);
  screen_.btnSure->Click();
  EXPECT_EQ(Errors().size(), 1U);
  EXPECT_TRUE(UI().panelPricy->IsShown());
}

using MainUITabs = ScreenTest;

TEST_F(MainUITabs, EachTabButtonShowsExactlyItsPanel) {
  StartScreen();
  // The two arrays run in parallel: buttons[i] must open panels[i].
  host::SceneObject* const panels[] = {UI().panelList, UI().panelAdd, UI().panelChree,
                                       UI().panelRequire};
  host::Button* const buttons[] = {screen_.btnList, screen_.btnAdd, screen_.btnChree,
                                   screen_.btnRequire};
  // The view marks a tab as the current one while its target is visible.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(buttons[i]->Owner().Props().target, panels[i]) << buttons[i]->Owner().Name();
  }
  // Every tab from every tab, each pressed twice.
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 4; ++to) {
      // For from=0 and to=2 the clicks are list, chree, chree, after which only panels[2] may be
      // visible. The repeated click proves that a tab selects and does not toggle.
      buttons[from]->Click();
      buttons[to]->Click();
      buttons[to]->Click();
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(panels[i]->IsVisible(), i == to)
            << "from " << from << " to " << to << " panel " << i;
      }
    }
  }
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(MainUITabs, TabsLeaveOverlaysAlone) {
  StartScreen();
  UI().panelUser->SetShown(true);
  UI().backPanel->SetShown(true);
  for (host::Button* tab :
       {screen_.btnList, screen_.btnChree, screen_.btnRequire, screen_.btnAdd}) {
    tab->Click();
    EXPECT_TRUE(UI().panelPricy->IsShown());
    EXPECT_TRUE(UI().panelUser->IsShown());
    EXPECT_TRUE(UI().backPanel->IsShown());
    // panelPrecy is a different panel from the consent notice panelPricy: it starts hidden, and no
    // tab may bring it up.
    EXPECT_FALSE(UI().panelPrecy->IsShown());
  }
}

TEST_F(MainUITabs, TheLogCanBeOpenedOnTheFeedbackTab) {
  StartScreen();
  ASSERT_NE(screen_.screenLog, nullptr);
  host::LineLog* log = screen_.screenLog->text_Log;
  ASSERT_NE(log, nullptr);
  EXPECT_FALSE(log->Owner().IsVisible());
  screen_.btnRequire->Click();
  EXPECT_TRUE(log->Owner().IsVisible());
}

using MainUIToggles = ScreenTest;

TEST_F(MainUIToggles, ButtonsToggleTheUserAndPrivacyPanels) {
  StartScreen();
  struct Toggle {
    host::SceneObject* panel;
    host::Button* open;
    host::Button* close;
  };
  // Two buttons open panelPrecy, hence two rows for it. Each row must leave its panel hidden,
  // because the next one begins by expecting that.
  for (const Toggle& t : {Toggle{UI().panelUser, screen_.btnUser, screen_.btnUserClose},
                          Toggle{UI().panelPrecy, screen_.btnPrecy, screen_.btnPrecyClose},
                          Toggle{UI().panelPrecy, screen_.btnReadPrivacy, screen_.btnPrecyClose}}) {
    EXPECT_FALSE(t.panel->IsShown());
    t.open->Click();
    EXPECT_TRUE(t.panel->IsVisible()) << t.panel->Name();
    t.open->Click();
    EXPECT_FALSE(t.panel->IsShown()) << t.panel->Name();
    t.open->Click();
    t.close->Click();
    EXPECT_FALSE(t.panel->IsShown()) << t.panel->Name();
  }
}

// A panel shown itself under a hidden parent counts as not visible: toggling shows it.
TEST(MainUIToggle, PanelUnderHiddenParentIsShownNotHidden) {
  // The engine is never started, so no start-up sequence runs and the component needs only the two
  // panels that are set here.
  host::Engine engine;
  host::SceneObject& root = engine.CreateObject("root");
  MainUI& ui = root.AddComponent<MainUI>();
  host::SceneObject& parent = root.CreateChild("parent");
  ui.panelUser = &parent.CreateChild("panelUser");
  ui.panelPrecy = &parent.CreateChild("panelPrecy");
  parent.SetShown(false);
  for (host::SceneObject* panel : {ui.panelUser, ui.panelPrecy}) {
    ASSERT_TRUE(panel->IsShown());
    if (panel == ui.panelUser)
      ui.ClickUserPanel();
    else
      ui.ClickPanelprecy();
    // The panel's own flag was already on, but under the hidden parent it was not visible, so the
    // click showed it again. A toggle that went by IsShown() would have switched it off.
    EXPECT_TRUE(panel->IsShown());
    panel->SetShown(false);
    if (panel == ui.panelUser)
      ui.ClickUserPanel();
    else
      ui.ClickPanelprecy();
    EXPECT_TRUE(panel->IsShown());
  }
  // With the parent back, the panel is really visible, so the same click now hides it.
  parent.SetShown(true);
  ui.ClickUserPanel();
  EXPECT_FALSE(ui.panelUser->IsShown());
}

TEST(MainUIFields, AMissingFieldFailsWithItsName) {
  // No field is set, so the first one that ClickList() needs must raise a logic_error naming
  // component and field. An exception of another type would pass the handler and fail the test.
  MainUI ui;
  try {
    ui.ClickList();
    FAIL() << "no failure";
  } catch (const std::logic_error& failure) {
    EXPECT_NE(std::string(failure.what()).find("MainUI.panelList"), std::string::npos)
        << failure.what();
  }
}

TEST_F(MainUIToggles, BackButtonHidesTheStatusPanel) {
  StartScreen();
  UI().backPanel->SetShown(true);
  screen_.backBtn->Click();
  EXPECT_FALSE(UI().backPanel->IsShown());
  // The second click finds the panel already hidden and must leave it so: the button only hides,
  // unlike the toggles above.
  screen_.backBtn->Click();
  EXPECT_FALSE(UI().backPanel->IsShown());
}

}  // namespace
}  // namespace creel::testing
