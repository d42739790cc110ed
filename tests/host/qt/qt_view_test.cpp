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
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "tests/support/qt_environment.h"
#include "tests/support/touch.h"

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
    top.SetProps({.layout = host::Layout::Row, .role = host::Role::TopBar});
    title = &top.CreateChild("title").SetWidget<TextLabel>("Catches");
    tabs = &screen.CreateChild("tabs");
    tabs->SetProps({.layout = host::Layout::Stack, .stretch = 1});
    panelA = &tabs->CreateChild("panelA");
    panelA->CreateChild("labelA").SetWidget<TextLabel>("<b>not markup</b>");
    name = &panelA->CreateChild("nameField").SetWidget<TextInput>("Name");
    panelB = &tabs->CreateChild("panelB");
    accept = &panelB->CreateChild("isAccept").SetWidget<CheckBox>("I agree");
    feedback = &panelB->CreateChild("requireInput").SetWidget<TextInput>();
    feedback->SetMultiline(true);
    panelB->SetShown(false);
    host::SceneObject& bar = screen.CreateChild("tabBar");
    bar.SetProps({.layout = host::Layout::Row, .role = host::Role::TabBar});
    host::SceneObject& tab_a = bar.CreateChild("tabA");
    tab_a.SetProps({.target = panelA});
    tab_a.SetWidget<Button>("A").AddHandler([this] { ShowTab(true); });
    host::SceneObject& tab_b = bar.CreateChild("tabB");
    tab_b.SetProps({.target = panelB});
    tab_b.SetWidget<Button>("B").AddHandler([this] { ShowTab(false); });
    overlay = &screen.CreateChild("panelPricy");
    overlay->SetProps({.overlay = true});
    host::SceneObject& card = overlay->CreateChild("card");
    card.SetProps({.role = host::Role::Card});
    card.CreateChild("notice").SetWidget<TextLabel>("Please accept");
    card.CreateChild("sureBtn").SetWidget<Button>("OK").AddHandler(
        [this] { overlay->SetShown(false); });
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
  // The consent overlay is modal: the screen under it takes input once it is gone.
  void Consent() {
    QTest::mouseClick(Find<QPushButton>("sureBtn"), Qt::LeftButton);
    ASSERT_FALSE(Shown("panelPricy"));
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
  Consent();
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
  Consent();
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
  Consent();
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
  Consent();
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
  top.SetProps({.overlay = true});
  top.CreateChild("topText").SetWidget<host::TextLabel>("on top");
  top.SetShown(false);
  overlay->SetShown(false);
  view->Sync();
  top.SetShown(true);  // made first ...
  view->Sync();
  overlay->SetShown(true);  // ... but lies under the later overlay of the scene
  view->Sync();
  const QObjectList& children = view->Window().children();
  EXPECT_GT(children.indexOf(Find<QWidget>("topOverlay")),
            children.indexOf(Find<QWidget>("panelPricy")));
}

// A screen with a form, a list and three overlays, for the keyboard, modality and width rules:
//   Screen: form (Enter saves) with nameField and saveBtn; notes (Ctrl+Enter sends) and sendBtn;
//           userBtn (opens the user overlay); list (a scroll area shown on top each time) of one
//           row (date, eliding name, weight) read as one item;
//   overlays, bottom to top: userPanel (Esc: userClose), consent (no Esc, though it has a
//           consentClose button; shown at start;
//           okBtn closes it, readBtn opens privacy), privacy (Esc: privacyClose).
class ModalTest : public ::testing::Test {
 protected:
  ModalTest() {
    using host::Button;
    using host::TextInput;
    using host::TextLabel;
    host::SceneObject& screen = engine.CreateObject("Screen");
    host::SceneObject& form = screen.CreateChild("form");
    host::SceneObject& caption = form.CreateChild("nameCaption");
    caption.SetWidget<TextLabel>("Fish name");
    name = &form.CreateChild("nameField").SetWidget<TextInput>();
    name->SetMaxLength(5);
    caption.SetProps({.buddy = name});
    Button& save = form.CreateChild("saveBtn").SetWidget<Button>("Save");
    save.AddHandler([this] { ++saved; });
    form.SetProps({.enter = &save});
    host::SceneObject& notes_object = screen.CreateChild("notes");
    notes = &notes_object.SetWidget<TextInput>();
    notes->SetMultiline(true);
    notes->SetMaxLength(4);
    Button& send = screen.CreateChild("sendBtn").SetWidget<Button>("Send");
    send.AddHandler([this] { ++sent; });
    notes_object.SetProps({.accessible_name = "Your feedback", .submit = &send});
    screen.CreateChild("userBtn").SetWidget<Button>("Me").AddHandler(
        [this] { user->SetShown(true); });
    host::SceneObject& subtitle = screen.CreateChild("subtitle");
    subtitle.SetProps({.hide_empty = true});
    subtitle_text = &subtitle.SetWidget<TextLabel>("");
    list = &screen.CreateChild("list");
    list->SetProps({.layout = host::Layout::Scroll, .stretch = 1, .scroll_to_top = true});
    list->CreateChild("spacer").SetProps({.stretch = 0});
    row = &list->CreateChild("row0");
    row->SetProps({.layout = host::Layout::Row, .read_as_row = true});
    date = &row->CreateChild("row0Date").SetWidget<TextLabel>("3/1");
    host::SceneObject& name_label = row->CreateChild("row0Name");
    name_label.SetProps({.stretch = 1, .elide = true});
    fish = &name_label.SetWidget<TextLabel>("Carp");
    weight = &row->CreateChild("row0Weight").SetWidget<TextLabel>("1.5KG");
    for (int i = 0; i < 40; ++i) {
      list->CreateChild("filler" + std::to_string(i)).SetWidget<TextLabel>("filler line");
    }
    list->SetShown(false);
    user = &Overlay(screen, "userPanel", "userClose", true);
    user->SetShown(false);
    consent = &Overlay(screen, "consent", "consentClose", false);
    consent->CreateChild("okBtn").SetWidget<Button>("OK").AddHandler(
        [this] { consent->SetShown(false); });
    consent->CreateChild("readBtn").SetWidget<Button>("Read").AddHandler(
        [this] { privacy->SetShown(true); });
    privacy = &Overlay(screen, "privacy", "privacyClose", true);
    privacy->SetShown(false);
    engine.Start();
    view = std::make_unique<QtView>(engine);
    view->Window().resize(360, 700);
    view->Window().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view->Window()));
    view->Window().activateWindow();
    QApplication::setActiveWindow(&view->Window());
    QApplication::processEvents();
  }

  // An overlay whose close button hides it; Esc clicks that button when `escape` says so.
  static host::SceneObject& Overlay(host::SceneObject& parent, const std::string& object_name,
                                    const std::string& close, bool escape) {
    host::SceneObject& overlay = parent.CreateChild(object_name);
    overlay.CreateChild(object_name + "Text").SetWidget<host::TextLabel>("Overlay text");
    host::Button& close_button = overlay.CreateChild(close).SetWidget<host::Button>("Close");
    close_button.AddHandler([&overlay] { overlay.SetShown(false); });
    overlay.SetProps({.overlay = true, .escape = escape ? &close_button : nullptr});
    return overlay;
  }

  template <class W = QWidget>
  W* Find(const char* object_name) const {
    return view->Window().findChild<W*>(object_name);
  }
  bool Shown(const char* object_name) const {
    const QWidget* widget = Find(object_name);
    return widget != nullptr && widget->isVisible();
  }
  // Whether the focus is on a widget inside the named overlay.
  bool FocusIn(const char* overlay_name) const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && Find(overlay_name)->isAncestorOf(focus);
  }
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  void CloseConsent() {
    QTest::mouseClick(Find<QPushButton>("okBtn"), Qt::LeftButton);
    ASSERT_FALSE(Shown("consent"));
  }

  host::Engine engine;
  host::TextInput* name = nullptr;
  host::TextInput* notes = nullptr;
  host::TextLabel* subtitle_text = nullptr;
  host::SceneObject* list = nullptr;
  host::SceneObject* row = nullptr;
  host::TextLabel* date = nullptr;
  host::TextLabel* fish = nullptr;
  host::TextLabel* weight = nullptr;
  host::SceneObject* user = nullptr;
  host::SceneObject* consent = nullptr;
  host::SceneObject* privacy = nullptr;
  int saved = 0;
  int sent = 0;
  std::unique_ptr<QtView> view;
};

TEST_F(ModalTest, NothingUnderAnOverlayTakesKeysOrClicks) {
  ASSERT_TRUE(Shown("consent"));
  EXPECT_TRUE(FocusIn("consent"));  // the focus went into the overlay when it came up
  for (const Qt::KeyboardModifiers direction : {Qt::NoModifier, Qt::ShiftModifier}) {
    for (int i = 0; i < 12; ++i) {
      Key(Qt::Key_Tab, direction);
      ASSERT_TRUE(FocusIn("consent")) << "Tab " << i << " left the overlay for "
                                      << QApplication::focusWidget()->objectName().toStdString();
      ASSERT_FALSE(Shown("privacy")) << "no button was pressed yet";
    }
  }
  // Typing and pressing keys wherever the focus is, and clicking what lies under the veil.
  QTest::keyClicks(QApplication::focusWidget(), "pike");
  for (const char* below : {"saveBtn", "sendBtn", "nameField", "notes"}) {
    QTest::mouseClick(Find(below), Qt::LeftButton);
    EXPECT_FALSE(Find(below)->isEnabled()) << below;
  }
  QTest::keyClicks(Find("nameField"), "pike");
  EXPECT_EQ(name->Text(), "");
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(sent, 0);
  // Under the disabled widgets the colours stay as they are: only the veil dims.
  EXPECT_EQ(Find("saveBtn")->palette().color(QPalette::Disabled, QPalette::ButtonText),
            QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText));

  CloseConsent();
  EXPECT_TRUE(Find("saveBtn")->isEnabled());
  QTest::mouseClick(Find("saveBtn"), Qt::LeftButton);
  EXPECT_EQ(saved, 1);
}

TEST_F(ModalTest, StackedOverlaysOnlyTheTopOneTakesInputAndEscClosesThoseWithACloseButton) {
  // Esc on the consent overlay, which has no Esc button, does nothing.
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Shown("consent"));
  // The privacy overlay opened from it, by keyboard.
  Find("readBtn")->setFocus();
  Key(Qt::Key_Space);
  ASSERT_TRUE(Shown("privacy"));
  EXPECT_TRUE(FocusIn("privacy"));
  EXPECT_FALSE(Find("okBtn")->isEnabled());  // the lower overlay waits
  for (int i = 0; i < 6; ++i) {
    Key(Qt::Key_Tab);
    EXPECT_TRUE(FocusIn("privacy"));
  }
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Shown("privacy"));
  EXPECT_TRUE(Shown("consent"));
  EXPECT_EQ(QApplication::focusWidget(), Find("readBtn"));  // back where it was
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Shown("consent"));

  // An overlay with a close button, over the screen: Esc closes it and the focus returns.
  CloseConsent();
  Find("userBtn")->setFocus();
  Key(Qt::Key_Space);
  ASSERT_TRUE(Shown("userPanel"));
  EXPECT_TRUE(FocusIn("userPanel"));
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Shown("userPanel"));
  EXPECT_EQ(QApplication::focusWidget(), Find("userBtn"));
  EXPECT_TRUE(Find("nameField")->isEnabled());

  // One the scene shows by itself (as a send's status comes up) takes the focus from the input
  // being typed in, and Esc closes it.
  Find("nameField")->setFocus();
  user->SetShown(true);
  view->Sync();
  ASSERT_TRUE(Shown("userPanel"));
  EXPECT_TRUE(FocusIn("userPanel"));
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Shown("userPanel"));
}

TEST_F(ModalTest, EnterSavesTheFormAndCtrlEnterSubmitsTheText) {
  CloseConsent();
  Find("nameField")->setFocus();
  QTest::keyClicks(Find("nameField"), "pike");
  Key(Qt::Key_Return);
  EXPECT_EQ(saved, 1);
  Key(Qt::Key_Enter);
  EXPECT_EQ(saved, 2);

  Find("notes")->setFocus();
  Key(Qt::Key_Return);  // a plain Enter is a new line
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(notes->Text(), "\n");
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(saved, 2);
}

TEST_F(ModalTest, InputsKeepToTheirLengthLimit) {
  CloseConsent();
  QTest::keyClicks(Find("nameField"), "abcdefgh");
  EXPECT_EQ(name->Text(), "abcde");
  Find("notes")->setFocus();
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("鲫鱼鲤鱼翘嘴"));
  QApplication::sendEvent(Find("notes"), &commit);
  EXPECT_EQ(notes->Text(), "鲫鱼鲤鱼");
  EXPECT_EQ(Find<QPlainTextEdit>("notes")->toPlainText(), QString::fromUtf8("鲫鱼鲤鱼"));
}

TEST_F(ModalTest, TabFollowsTheSceneOrderAlsoForWidgetsMadeLater) {
  CloseConsent();
  // Made now, long after the window: it still sits between the input and the save button.
  host::SceneObject& form = *engine.Find("form");
  host::SceneObject& later = form.CreateChild("laterField");
  later.SetWidget<host::TextInput>();
  later.SetShown(false);
  view->Sync();
  later.SetShown(true);
  view->Sync();
  // Scene order: nameField, saveBtn, laterField (added last to the form), notes, sendBtn, userBtn.
  Find("nameField")->setFocus();
  std::vector<std::string> order;
  for (int i = 0; i < 6; ++i) {
    order.push_back(QApplication::focusWidget()->objectName().toStdString());
    Key(Qt::Key_Tab);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"nameField", "saveBtn", "laterField", "notes",
                                             "sendBtn", "userBtn"}));
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "nameField");  // and round again
}

TEST_F(ModalTest, AccessibleNamesComeFromCaptionsHintsAndRows) {
  CloseConsent();
  EXPECT_EQ(Find<QLabel>("nameCaption")->buddy(), Find("nameField"));
  EXPECT_EQ(Find("nameField")->accessibleName(), "Fish name");
  EXPECT_EQ(Find("notes")->accessibleName(), "Your feedback");
  list->SetShown(true);
  view->Sync();
  EXPECT_EQ(Find("row0")->accessibleName(), "3/1, Carp, 1.5KG");
  EXPECT_EQ(Find("row0")->focusPolicy(), Qt::NoFocus);
  fish->SetText("Pike");
  view->Sync();
  EXPECT_EQ(Find("row0")->accessibleName(), "3/1, Pike, 1.5KG");
  EXPECT_EQ(Find("row0Name")->toolTip(), "Pike");
  EXPECT_EQ(Find("list")->focusPolicy(), Qt::NoFocus);  // a scroll area is no Tab stop
}

TEST_F(ModalTest, AnEmptyHideEmptyLabelTakesNoRoom) {
  EXPECT_FALSE(Shown("subtitle"));
  subtitle_text->SetText("Welcome back");
  view->Sync();
  EXPECT_TRUE(Shown("subtitle"));
  subtitle_text->SetText("");
  view->Sync();
  EXPECT_FALSE(Shown("subtitle"));
}

TEST_F(ModalTest, LongTextsStayInsideTheWindowAndTheNameElides) {
  CloseConsent();
  list->SetShown(true);
  fish->SetText(std::string(200, 'W'));
  weight->SetText(std::string(40, '9') + "KG");
  for (const int width : {360, 800, 1200}) {
    view->Window().resize(width, 700);
    view->Sync();
    QApplication::processEvents();
    const QRect window = view->Window().rect();
    for (const char* part : {"row0Date", "row0Name", "row0Weight", "row0", "list"}) {
      const QWidget* widget = Find(part);
      const QRect mapped(widget->mapTo(&view->Window(), QPoint(0, 0)), widget->size());
      EXPECT_TRUE(window.contains(mapped)) << part << " at width " << width;
    }
    EXPECT_EQ(view->Window().width(), width);
    // Up to a wide window the content keeps a centred column; a wide one it fills.
    const QWidget* screen = Find("Screen");
    if (width < host::kWideWidth) {
      EXPECT_LE(screen->width(), QtView::kColumnWidth);
    } else {
      EXPECT_EQ(screen->width(), width);
    }
    EXPECT_NEAR(screen->geometry().center().x(), window.center().x(), 1);
  }
  // Short texts keep their width: the date and weight are not cut when the name is long.
  date->SetText("12/31");
  weight->SetText("12.5KG");
  view->Sync();
  QApplication::processEvents();
  const auto* weight_label = Find<QLabel>("row0Weight");
  EXPECT_GE(weight_label->width(), weight_label->fontMetrics().horizontalAdvance("12.5KG"));
  const auto* date_label = Find<QLabel>("row0Date");
  EXPECT_GE(date_label->width(), date_label->fontMetrics().horizontalAdvance("12/31"));
  EXPECT_EQ(Find("row0Name")->toolTip(), QString(200, 'W'));
}

TEST_F(ModalTest, TheListShowsItsTopEachTimeItComesOnScreen) {
  CloseConsent();
  list->SetShown(true);
  view->Sync();
  QApplication::processEvents();
  auto* area = Find<QScrollArea>("list");
  ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  list->SetShown(false);
  view->Sync();
  fish->SetText("Pike");  // what it shows changed meanwhile, as after a save
  list->SetShown(true);
  view->Sync();
  QApplication::processEvents();
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

// A toggle pair as the push preference uses it: the scene decides which one is on.
TEST(QtViewToggle, ToggleButtonsShowTheirCheckedHintWhateverTheClick) {
  host::Engine engine;
  host::SceneObject& root = engine.CreateObject("Screen");
  host::SceneObject& on = root.CreateChild("btn1");
  host::SceneObject& off = root.CreateChild("btn2");
  const auto set_checked = [](host::SceneObject& object, std::optional<bool> checked) {
    object.EditProps([checked](host::ViewProps& props) { props.checked = checked; });
  };
  set_checked(on, false);
  set_checked(off, false);
  bool decide = true;
  on.SetWidget<host::Button>("On").AddHandler([&] {
    if (!decide) return;
    set_checked(on, true);
    set_checked(off, false);
  });
  off.SetWidget<host::Button>("Off").AddHandler([&] {
    set_checked(on, false);
    set_checked(off, true);
  });
  engine.Start();
  QtView view(engine);
  view.Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.Window()));
  auto* one = view.Window().findChild<QPushButton*>("btn1");
  auto* two = view.Window().findChild<QPushButton*>("btn2");
  ASSERT_TRUE(one->isCheckable());
  EXPECT_FALSE(one->isChecked());
  QTest::mouseClick(one, Qt::LeftButton);
  EXPECT_TRUE(one->isChecked());
  EXPECT_FALSE(two->isChecked());
  QTest::mouseClick(two, Qt::LeftButton);
  EXPECT_FALSE(one->isChecked());
  EXPECT_TRUE(two->isChecked());
  QTest::mouseClick(two, Qt::LeftButton);  // a click does not toggle it off by itself
  EXPECT_TRUE(two->isChecked());
  decide = false;
  QTest::mouseClick(one, Qt::LeftButton);  // the scene said nothing: nothing changes
  EXPECT_FALSE(one->isChecked());
  set_checked(on, std::nullopt);  // no toggle state: a plain button again
  view.Sync();
  EXPECT_FALSE(one->isCheckable());
}

TEST(QtViewScroll, ScrollObjectIsAScrollAreaAroundItsChildren) {
  host::Engine engine;
  host::SceneObject& root = engine.CreateObject("Screen");
  host::SceneObject& list = root.CreateChild("contentPanel");
  list.SetProps({.layout = host::Layout::Scroll});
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
  scroll.SetProps({.layout = host::Layout::Scroll});
  host::SceneObject& log_object = scroll.CreateChild("text_Log");
  log_object.SetProps({.role = host::Role::Log});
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

using testing::TouchDrag;
using testing::TouchTap;

// A long list in a scroll area with a button in it, and a log.
class TouchTest : public ::testing::Test {
 protected:
  TouchTest() {
    host::SceneObject& root = engine.CreateObject("Screen");
    root.SetProps({.layout = host::Layout::Column});
    host::SceneObject& list = root.CreateChild("list");
    list.SetProps({.layout = host::Layout::Scroll, .stretch = 1});
    list.CreateChild("topButton").SetWidget<host::Button>("Tap").AddHandler([this] { ++taps; });
    for (int i = 0; i < 60; ++i) {
      list.CreateChild("row" + std::to_string(i)).SetWidget<host::TextLabel>("row");
    }
    engine.Start();
    view = std::make_unique<QtView>(engine);
    view->Window().resize(390, 600);
    view->Window().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view->Window()));
    area = view->Window().findChild<QScrollArea*>("list");
  }
  [[nodiscard]] QPoint CentreOf(const QWidget& widget) const {
    return widget.mapTo(&view->Window(), widget.rect().center());
  }

  host::Engine engine;
  std::unique_ptr<QtView> view;
  QScrollArea* area = nullptr;
  int taps = 0;
};

TEST_F(TouchTest, AFingerDragScrollsTheAreaAndItStopsInsideItsRange) {
  ASSERT_NE(area, nullptr);
  QScrollBar& bar = *area->verticalScrollBar();
  ASSERT_GT(bar.maximum(), 300);
  ASSERT_EQ(bar.value(), 0);
  TouchDrag(view->Window(), CentreOf(*area->viewport()) + QPoint(0, 150), -250);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar.value() >= 100; }, 5000)) << bar.value();
  // The flick runs out (kinetic motion) within the range: never past an end.
  const QScroller* const scroller = QScroller::scroller(area->viewport());
  EXPECT_TRUE(QTest::qWaitFor([&] { return scroller->state() == QScroller::Inactive; }, 10000));
  EXPECT_LE(bar.value(), bar.maximum());
  // And back down: a drag the other way scrolls towards the top.
  const int before = bar.value();
  TouchDrag(view->Window(), CentreOf(*area->viewport()) + QPoint(0, -150), 250);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar.value() < before; }, 5000)) << bar.value();
  EXPECT_EQ(taps, 0);  // a drag is no tap
}

TEST_F(TouchTest, ATapStillClicksAButtonInsideATouchScrollingArea) {
  auto* button = view->Window().findChild<QPushButton*>("topButton");
  ASSERT_NE(button, nullptr);
  TouchTap(view->Window(), CentreOf(*button));
  EXPECT_TRUE(QTest::qWaitFor([&] { return taps == 1; }, 5000)) << taps;
  // The mouse clicks at once, as always.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

TEST(QtViewInputHint, ANumberInputAsksTheInputMethodForNumbersAtEverySync) {
  host::Engine engine;
  host::SceneObject& root = engine.CreateObject("Screen");
  host::SceneObject& weight = root.CreateChild("weight");
  weight.SetProps({.input_hint = host::InputHint::Number});
  weight.SetWidget<host::TextInput>("1.5");
  root.CreateChild("name").SetWidget<host::TextInput>("name");
  engine.Start();
  QtView view(engine);
  auto* number = view.Window().findChild<QLineEdit*>("weight");
  auto* text = view.Window().findChild<QLineEdit*>("name");
  ASSERT_NE(number, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(number->inputMethodHints().testFlag(Qt::ImhFormattedNumbersOnly));
  EXPECT_EQ(text->inputMethodHints(), Qt::ImhNone);
  // Only a hint: a decimal point and digits are typed as ever, and so is anything else.
  QTest::keyClicks(number, "2.5");
  EXPECT_EQ(weight.GetWidget<host::TextInput>()->Text(), "2.5");
  // A change at run time takes effect.
  weight.EditProps([](host::ViewProps& props) { props.input_hint = host::InputHint::None; });
  view.Sync();
  EXPECT_EQ(number->inputMethodHints(), Qt::ImhNone);
}

// Tooltip text broken to a width: at a space where the line has one, else between characters;
// no line wider than asked, nothing lost, the text's own line breaks kept.
TEST(WrapToWidth, BreaksLongTextIntoLinesNoWiderThanAsked) {
  const QFontMetrics metrics(QApplication::font());
  struct Case {
    const char* name;
    QString text;
  };
  const Case cases[] = {
      {"Han without spaces", QString(200, QChar(0x9CA4))},
      {"Latin words", QString("a long name of a catch that goes on and on ").repeated(8)},
      {"one long word", QString(300, QLatin1Char('w'))},
      {"own line breaks",
       QString::fromUtf8("第一行\n第二行很长很长很长很长很长很长很长很长很长很长很长很长")},
      {"astral characters", QString::fromUcs4(U"\U0001F41F", 1).repeated(120)},
  };
  for (const Case& c : cases) {
    for (const int width : {100, 300}) {
      const QString wrapped = WrapToWidth(c.text, metrics, width);
      const QStringList lines = wrapped.split(QLatin1Char('\n'));
      EXPECT_GT(lines.size(), 1) << c.name;
      for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), width) << c.name << ": " << line.toStdString();
        EXPECT_FALSE(line.isEmpty() && !c.text.contains(QLatin1Char('\n'))) << c.name;
      }
      QString joined = lines.join(QString());
      QString expected = c.text;
      expected.remove(QLatin1Char('\n'));
      // Only the spaces a line was broken at are gone.
      EXPECT_EQ(joined.remove(QLatin1Char(' ')), expected.remove(QLatin1Char(' '))) << c.name;
    }
  }
  EXPECT_EQ(WrapToWidth("short", metrics, 300), "short");
}

}  // namespace
}  // namespace creel::qt
