// The Qt view on a small scene of its own: widgets by objectName, visibility, texts and input
// flowing both ways, overlays, objects added at run time.
#include "host/qt/qt_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>

#include "host/engine.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "tests/support/qt_environment.h"

namespace creel::qt {
namespace {

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(new creel::testing::QtEnvironment());  // gtest owns it


// A screen in miniature: a top bar, two overlapping tab panels, a tab bar and a consent overlay.
class ViewTest : public ::testing::Test {
 protected:
  ViewTest() {
    using host::Button;
    using host::CheckBox;
    using host::TextInput;
    using host::TextLabel;
    host::SceneObject& screen = engine.CreateObject("Screen");
    host::SceneObject& top = screen.CreateChild("topBar");
    top.SetHint("layout", "row");
    top.SetHint("role", "topbar");
    title = &top.CreateChild("title").SetWidget<TextLabel>("Catches");
    tabs = &screen.CreateChild("tabs");
    tabs->SetHint("layout", "stack");
    tabs->SetHint("stretch", "1");
    panelA = &tabs->CreateChild("panelA");
    panelA->CreateChild("labelA").SetWidget<TextLabel>("<b>not markup</b>");
    name = &panelA->CreateChild("nameField").SetWidget<TextInput>("Name");
    panelB = &tabs->CreateChild("panelB");
    accept = &panelB->CreateChild("isAccept").SetWidget<CheckBox>("I agree");
    feedback = &panelB->CreateChild("requireInput").SetWidget<TextInput>();
    feedback->SetMultiline(true);
    panelB->SetShown(false);
    host::SceneObject& bar = screen.CreateChild("tabBar");
    bar.SetHint("layout", "row");
    bar.SetHint("role", "tabbar");
    host::SceneObject& tab_a = bar.CreateChild("tabA");
    tab_a.SetHint("target", "panelA");
    tab_a.SetWidget<Button>("A").AddHandler([this] { ShowTab(true); });
    host::SceneObject& tab_b = bar.CreateChild("tabB");
    tab_b.SetHint("target", "panelB");
    tab_b.SetWidget<Button>("B").AddHandler([this] { ShowTab(false); });
    overlay = &screen.CreateChild("panelPricy");
    overlay->SetHint("overlay", "1");
    host::SceneObject& card = overlay->CreateChild("card");
    card.SetHint("role", "card");
    card.CreateChild("notice").SetWidget<TextLabel>("Please accept");
    card.CreateChild("sureBtn").SetWidget<Button>("OK").AddHandler([this] {
      overlay->SetShown(false);
    });
    engine.Start();
    view = std::make_unique<QtView>(engine);
    view->Window().resize(390, 800);
    view->Window().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view->Window()));
  }

  void ShowTab(bool a) {
    panelA->SetShown(a);
    panelB->SetShown(!a);
  }

  template <class W>
  W* Find(const char* object_name) const {
    return view->Window().findChild<W*>(object_name);
  }
  bool Shown(const char* object_name) const {
    const QWidget* widget = Find<QWidget>(object_name);
    return widget != nullptr && widget->isVisible();
  }

  host::Engine engine;
  host::TextLabel* title = nullptr;
  host::SceneObject* tabs = nullptr;
  host::SceneObject* panelA = nullptr;
  host::SceneObject* panelB = nullptr;
  host::SceneObject* overlay = nullptr;
  host::TextInput* name = nullptr;
  host::TextInput* feedback = nullptr;
  host::CheckBox* accept = nullptr;
  std::unique_ptr<QtView> view;
};

TEST_F(ViewTest, EveryObjectHasAWidgetOfItsKindNamedAfterIt) {
  ShowTab(false);
  view->Sync();
  ASSERT_NE(Find<QLabel>("title"), nullptr);
  EXPECT_EQ(Find<QLabel>("title")->text(), "Catches");
  ASSERT_NE(Find<QLineEdit>("nameField"), nullptr);
  EXPECT_EQ(Find<QLineEdit>("nameField")->placeholderText(), "Name");
  ASSERT_NE(Find<QPlainTextEdit>("requireInput"), nullptr);
  ASSERT_NE(Find<QCheckBox>("isAccept"), nullptr);
  EXPECT_EQ(Find<QCheckBox>("isAccept")->text(), "I agree");
  ASSERT_NE(Find<QPushButton>("tabB"), nullptr);
  EXPECT_EQ(Find<QPushButton>("tabB")->text(), "B");
  ASSERT_NE(Find<QWidget>("panelA"), nullptr);
  EXPECT_EQ(Find<QWidget>("topBar")->property("role").toString(), "topbar");
  EXPECT_EQ(Find<QWidget>("card")->property("role").toString(), "card");
}

TEST_F(ViewTest, LabelsShowTextVerbatimNeverAsMarkup) {
  QLabel* label = Find<QLabel>("labelA");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), "<b>not markup</b>");
}

TEST_F(ViewTest, ClickRunsTheHandlersAndShowsTheResultAtOnce) {
  EXPECT_TRUE(Shown("panelA"));
  EXPECT_FALSE(Shown("panelB"));
  EXPECT_TRUE(Find<QPushButton>("tabA")->property("current").toBool());
  EXPECT_FALSE(Find<QPushButton>("tabB")->property("current").toBool());

  QTest::mouseClick(Find<QPushButton>("tabB"), Qt::LeftButton);
  EXPECT_FALSE(Shown("panelA"));
  EXPECT_TRUE(Shown("panelB"));
  EXPECT_FALSE(Find<QPushButton>("tabA")->property("current").toBool());
  EXPECT_TRUE(Find<QPushButton>("tabB")->property("current").toBool());
  EXPECT_FALSE(panelA->IsShown());
}

TEST_F(ViewTest, StackedPanelsShareTheSameArea) {
  panelB->SetShown(true);
  view->Sync();
  QApplication::processEvents();
  EXPECT_EQ(Find<QWidget>("panelA")->geometry(), Find<QWidget>("panelB")->geometry());
  EXPECT_GT(Find<QWidget>("panelA")->height(), 300);  // the stack takes the free space
}

TEST_F(ViewTest, SceneChangesReachTheWidgetsAtTheNextSync) {
  ShowTab(false);
  view->Sync();
  title->SetText("新标题");
  name->SetText("鲤鱼");
  accept->SetOn(true);
  feedback->SetText("line one\nline two");
  EXPECT_EQ(Find<QLabel>("title")->text(), "Catches");  // not before the sync
  view->Sync();
  EXPECT_EQ(Find<QLabel>("title")->text(), QString::fromUtf8("新标题"));
  EXPECT_EQ(Find<QLineEdit>("nameField")->text(), QString::fromUtf8("鲤鱼"));
  EXPECT_TRUE(Find<QCheckBox>("isAccept")->isChecked());
  EXPECT_EQ(Find<QPlainTextEdit>("requireInput")->toPlainText(), "line one\nline two");
  // The view's own writes were not taken for input.
  EXPECT_EQ(name->Text(), "鲤鱼");
  EXPECT_TRUE(accept->IsOn());
}

TEST_F(ViewTest, TypingAndTickingGoBackIntoTheScene) {
  QLineEdit* line = Find<QLineEdit>("nameField");
  QTest::keyClicks(line, "pike");
  EXPECT_EQ(name->Text(), "pike");
  // Chinese text arrives through the input method as one commit.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8(" 鲈鱼"));
  QApplication::sendEvent(line, &commit);
  EXPECT_EQ(name->Text(), "pike 鲈鱼");

  QTest::mouseClick(Find<QPushButton>("tabB"), Qt::LeftButton);
  QCheckBox* check = Find<QCheckBox>("isAccept");
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
  EXPECT_TRUE(accept->IsOn());
  QPlainTextEdit* plain = Find<QPlainTextEdit>("requireInput");
  plain->setFocus();
  QInputMethodEvent text;
  text.setCommitString(QString::fromUtf8("很好用"));
  QApplication::sendEvent(plain, &text);
  EXPECT_EQ(feedback->Text(), "很好用");

  // The scene empties the input (as a send does): the widget follows.
  feedback->SetText("");
  view->Sync();
  EXPECT_TRUE(plain->toPlainText().isEmpty());
}

TEST_F(ViewTest, SyncLeavesTheCursorWhereTheUserIsTyping) {
  QLineEdit* line = Find<QLineEdit>("nameField");
  QTest::keyClicks(line, "perch");
  line->setCursorPosition(2);
  title->SetText("something else changed");
  view->Sync();
  EXPECT_EQ(line->cursorPosition(), 2);
  EXPECT_EQ(line->text(), "perch");
}

TEST_F(ViewTest, OverlayCoversTheWindowAndFollowsItsParentsVisibility) {
  QWidget* veil = Find<QWidget>("panelPricy");
  ASSERT_NE(veil, nullptr);
  EXPECT_EQ(veil->parentWidget(), &view->Window());
  EXPECT_EQ(veil->geometry(), view->Window().rect());
  EXPECT_TRUE(veil->isVisible());
  view->Window().resize(400, 700);
  QApplication::processEvents();
  EXPECT_EQ(veil->geometry(), view->Window().rect());

  // Hiding an ancestor in the scene hides the overlay although Qt does not parent it there.
  engine.Find("Screen")->SetShown(false);
  view->Sync();
  EXPECT_FALSE(veil->isVisible());
  engine.Find("Screen")->SetShown(true);
  view->Sync();
  EXPECT_TRUE(veil->isVisible());

  QTest::mouseClick(Find<QPushButton>("sureBtn"), Qt::LeftButton);
  EXPECT_FALSE(veil->isVisible());

  // Shown again over an input that has the focus, it takes the keys away from it.
  view->Window().activateWindow();
  QApplication::setActiveWindow(&view->Window());
  Find<QLineEdit>("nameField")->setFocus();
  ASSERT_TRUE(Find<QLineEdit>("nameField")->hasFocus());
  overlay->SetShown(true);
  view->Sync();
  EXPECT_FALSE(Find<QLineEdit>("nameField")->hasFocus());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClicks(QApplication::focusWidget(), "x");
  EXPECT_EQ(name->Text(), "");
}

TEST_F(ViewTest, IdleSyncDoesNothing) {
  const auto before = view->SyncCount();
  for (int i = 0; i < 100; ++i) {
    engine.Frame(static_cast<float>(i) / 60.0F);
    view->Sync();
  }
  EXPECT_EQ(view->SyncCount(), before);
  title->SetText("changed");
  view->Sync();
  EXPECT_EQ(view->SyncCount(), before + 1);
}

TEST_F(ViewTest, ObjectsAddedAtRunTimeAppearInSceneOrder) {
  host::SceneObject& extra = panelA->CreateChild("extraLabel");
  extra.SetWidget<host::TextLabel>("added later");
  host::SceneObject& hidden = panelA->CreateChild("hiddenLabel");
  hidden.SetWidget<host::TextLabel>("not shown");
  hidden.SetShown(false);
  view->Sync();
  QApplication::processEvents();
  QLabel* label = Find<QLabel>("extraLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_GT(label->y(), Find<QLineEdit>("nameField")->y());
  EXPECT_FALSE(Shown("hiddenLabel"));

  // A child under an object that was drawn as a plain control has no place: no stray window.
  engine.Find("title")->CreateChild("underLabel").SetWidget<host::TextLabel>("nowhere");
  const auto windows = QApplication::topLevelWidgets().size();
  view->Sync();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
}

TEST_F(ViewTest, HiddenObjectsGetTheirWidgetsWhenFirstShownAndInSceneOrder) {
  // Hidden at start: nothing made yet.
  EXPECT_EQ(view->WidgetFor(*panelB), nullptr);
  EXPECT_EQ(Find<QCheckBox>("isAccept"), nullptr);

  // A hidden label between two shown ones, shown later, lands between them.
  host::SceneObject& middle = panelA->CreateChild("middle");
  middle.SetWidget<host::TextLabel>("middle");
  middle.SetShown(false);
  panelA->CreateChild("last").SetWidget<host::TextLabel>("last");
  view->Sync();
  EXPECT_EQ(Find<QLabel>("middle"), nullptr);
  middle.SetShown(true);
  view->Sync();
  QApplication::processEvents();
  ASSERT_NE(Find<QLabel>("middle"), nullptr);
  EXPECT_GT(Find<QLabel>("middle")->y(), Find<QLineEdit>("nameField")->y());
  EXPECT_LT(Find<QLabel>("middle")->y(), Find<QLabel>("last")->y());

  // The panel comes with its children, their scene state already applied.
  accept->SetOn(true);
  QTest::mouseClick(Find<QPushButton>("tabB"), Qt::LeftButton);
  ASSERT_NE(Find<QCheckBox>("isAccept"), nullptr);
  EXPECT_TRUE(Find<QCheckBox>("isAccept")->isVisible());
  EXPECT_TRUE(Find<QCheckBox>("isAccept")->isChecked());
  EXPECT_EQ(Find<QCheckBox>("isAccept")->text(), "I agree");
  EXPECT_EQ(view->WidgetFor(*panelB), Find<QWidget>("panelB"));
}

TEST_F(ViewTest, OverlaysStackInSceneOrderWhenMadeLate) {
  host::SceneObject& screen = *engine.Find("Screen");
  host::SceneObject& top = screen.CreateChild("topOverlay");
  top.SetHint("overlay", "1");
  top.CreateChild("topText").SetWidget<host::TextLabel>("on top");
  top.SetShown(false);
  overlay->SetShown(false);
  view->Sync();
  top.SetShown(true);  // made first ...
  view->Sync();
  overlay->SetShown(true);  // ... but lies under the later overlay of the scene
  view->Sync();
  const QObjectList& children = view->Window().children();
  EXPECT_GT(children.indexOf(Find<QWidget>("topOverlay")), children.indexOf(Find<QWidget>("panelPricy")));
}

TEST(QtViewScroll, ScrollObjectIsAScrollAreaAroundItsChildren) {
  host::Engine engine;
  host::SceneObject& root = engine.CreateObject("Screen");
  host::SceneObject& list = root.CreateChild("contentPanel");
  list.SetHint("layout", "scroll");
  for (int i = 0; i < 30; ++i) {
    list.CreateChild("row" + std::to_string(i)).SetWidget<host::TextLabel>("row");
  }
  engine.Start();
  QtView view(engine);
  auto* area = view.Window().findChild<QScrollArea*>("contentPanel");
  ASSERT_NE(area, nullptr);
  ASSERT_NE(area->widget(), nullptr);
  EXPECT_NE(area->widget()->findChild<QLabel*>("row29"), nullptr);
  EXPECT_EQ(view.WidgetFor(list), area);
}

TEST(QtViewLog, TheLogIsSelectableAndShowsItsNewestLineOnTop) {
  host::Engine engine;
  host::SceneObject& root = engine.CreateObject("Screen");
  host::SceneObject& scroll = root.CreateChild("logScroll");
  scroll.SetHint("layout", "scroll");
  host::SceneObject& log_object = scroll.CreateChild("text_Log");
  log_object.SetHint("role", "log");
  host::TextLabel& log = log_object.SetWidget<host::TextLabel>();
  std::string text;
  for (int i = 0; i < 200; ++i) text = "line " + std::to_string(i) + "\n" + text;
  log.SetText(text);
  engine.Start();
  QtView view(engine);
  view.Window().resize(390, 300);
  view.Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.Window()));
  auto* label = view.Window().findChild<QLabel*>("text_Log");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
  auto* area = view.Window().findChild<QScrollArea*>("logScroll");
  QApplication::processEvents();
  ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());  // reading old lines

  log.SetText("newest\n" + text);
  view.Sync();
  QApplication::processEvents();
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(label->text().startsWith("newest"));
}

// Changes the scene makes before the window is first shown: what is shown then comes up with the
// window, what was hidden stays hidden, whatever was toggled in between.
TEST(QtViewBeforeShow, VisibilityChangedBeforeTheWindowShowsHoldsOnceItDoes) {
  host::Engine engine;
  host::SceneObject& screen = engine.CreateObject("Screen");
  host::SceneObject& kept = screen.CreateChild("kept");
  kept.CreateChild("keptLabel").SetWidget<host::TextLabel>("kept");
  host::SceneObject& toggled = screen.CreateChild("toggled");
  toggled.CreateChild("toggledLabel").SetWidget<host::TextLabel>("toggled");
  host::SceneObject& hidden = screen.CreateChild("hidden");
  hidden.CreateChild("hiddenLabel").SetWidget<host::TextLabel>("hidden");
  engine.Start();
  QtView view(engine);
  toggled.SetShown(false);
  view.Sync();
  toggled.SetShown(true);
  hidden.SetShown(false);
  view.Sync();
  view.Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.Window()));
  const auto shown = [&view](const char* name) {
    const auto* widget = view.Window().findChild<QWidget*>(name);
    return widget != nullptr && widget->isVisible();
  };
  EXPECT_TRUE(shown("kept"));
  EXPECT_TRUE(shown("keptLabel"));
  EXPECT_TRUE(shown("toggled"));
  EXPECT_TRUE(shown("toggledLabel"));
  EXPECT_FALSE(shown("hidden"));
  // And once the window is up, an object shown again appears at once.
  hidden.SetShown(true);
  view.Sync();
  EXPECT_TRUE(shown("hidden"));
  EXPECT_TRUE(shown("hiddenLabel"));
}

}  // namespace
}  // namespace creel::qt
