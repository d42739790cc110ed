// The view's form widgets on a small scene of their own: a date input with its range, a row that
// acts as a button (click, tap, Enter, Tab), the suggestions of a line input (arrow keys and
// Enter), a focus request, and a label that wraps inside a long word.
#include "host/qt/qt_form_widgets.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/qt/qt_view.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "tests/support/qt_environment.h"
#include "tests/support/touch.h"

namespace creel::qt {
namespace {

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(new creel::testing::QtEnvironment());  // gtest owns it

class FormWidgets : public ::testing::Test {
 protected:
  FormWidgets() {
    host::SceneObject& screen = engine.CreateObject("Screen");
    host::SceneObject& form = screen.CreateChild("form");
    name = &form.CreateChild("nameField").SetWidget<host::TextInput>();
    date = &form.CreateChild("dateField").SetWidget<host::DateInput>(host::CalendarDay{2024, 5, 1});
    date->SetRange({2000, 1, 1}, {2024, 6, 30});
    save = &form.CreateChild("saveBtn").SetWidget<host::Button>("Save");
    save->AddHandler([this] { ++saved; });
    form.SetProps({.enter = save});
    host::SceneObject& list = screen.CreateChild("list");
    host::SceneObject& hidden = screen.CreateChild("openers");
    open = &hidden.CreateChild("openRow").SetWidget<host::Button>("Open");
    open->AddHandler([this] { ++opened; });
    hidden.SetShown(false);
    row = &list.CreateChild("row0");
    row->SetProps({.layout = host::Layout::Row, .read_as_row = true, .activate = open});
    row->CreateChild("row0Date").SetWidget<host::TextLabel>("5/1");
    row->CreateChild("row0Name").SetWidget<host::TextLabel>("Carp");
    after = &screen.CreateChild("afterBtn").SetWidget<host::Button>("After");
    long_label = &screen.CreateChild("longName").SetWidget<host::TextLabel>("");
    long_label->Owner().SetProps({.wrap = true, .wrap_anywhere = true});
    engine.Start();
    view = std::make_unique<QtView>(engine);
    view->Window().resize(360, 700);
    view->Window().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view->Window()));
    view->Window().activateWindow();
    QApplication::setActiveWindow(&view->Window());
    QApplication::processEvents();
  }

  template <class W = QWidget>
  W* Find(const char* object_name) const {
    W* widget = view->Window().findChild<W*>(object_name);
    EXPECT_NE(widget, nullptr) << object_name;
    return widget;
  }

  host::Engine engine;
  host::TextInput* name = nullptr;
  host::DateInput* date = nullptr;
  host::Button* save = nullptr;
  host::Button* open = nullptr;
  host::Button* after = nullptr;
  host::SceneObject* row = nullptr;
  host::TextLabel* long_label = nullptr;
  int saved = 0;
  int opened = 0;
  std::unique_ptr<QtView> view;
};

TEST_F(FormWidgets, TheDateInputShowsItsDayAndRangeAndWritesThePickBack) {
  QDateEdit* edit = Find<QDateEdit>("dateField");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->date(), QDate(2024, 5, 1));
  EXPECT_EQ(edit->maximumDate(), QDate(2024, 6, 30));
  EXPECT_TRUE(edit->calendarPopup());
  edit->setDate(QDate(2024, 2, 29));  // as a pick in its calendar does
  EXPECT_EQ(date->Day(), (host::CalendarDay{2024, 2, 29}));
  edit->setDate(QDate(2025, 1, 1));  // past the latest day: the edit keeps to its range
  EXPECT_EQ(date->Day(), (host::CalendarDay{2024, 6, 30}));
  date->SetDay({2010, 3, 4});
  view->Sync();
  EXPECT_EQ(edit->date(), QDate(2010, 3, 4));
  EXPECT_EQ(date->Day(), (host::CalendarDay{2010, 3, 4}));  // setting it is no pick
}

TEST_F(FormWidgets, ARowActsAsItsButtonByClickTapEnterAndIsATabStop) {
  QWidget* widget = Find("row0");
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(Find("row0Name"), Qt::LeftButton);  // on a label of the row
  EXPECT_EQ(opened, 1);
  testing::TouchTap(view->Window(), widget->mapTo(&view->Window(), widget->rect().center()));
  EXPECT_EQ(opened, 2);
  // Tab from the save button reaches the row, then goes on; Enter and Space open it.
  Find("saveBtn")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), widget);
  QTest::keyClick(widget, Qt::Key_Return);
  QTest::keyClick(widget, Qt::Key_Space);
  EXPECT_EQ(opened, 4);
  EXPECT_EQ(widget->accessibleName(), "5/1, Carp");
  QTest::keyClick(widget, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Find("afterBtn"));
}

TEST_F(FormWidgets, SuggestionsOpenAsOneTypesAndArrowAndEnterPickOne) {
  QLineEdit* line = Find<QLineEdit>("nameField");
  line->setFocus();
  QTest::keyClicks(line, "ca");
  ASSERT_EQ(name->Text(), "ca");
  name->SetSuggestions({"carp", "catfish"});
  view->Sync();
  ASSERT_NE(line->completer(), nullptr);
  QAbstractItemView* popup = line->completer()->popup();
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->model()->rowCount(), 2);
  EXPECT_EQ(popup->model()->index(0, 0).data().toString(), "carp");
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(name->Text(), "catfish");
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(saved, 0);  // picking is not saving
  // Suggestions set by the program while nobody types open nothing; none close the list.
  name->SetSuggestions({"cat"});
  view->Sync();
  EXPECT_FALSE(popup->isVisible());
  QTest::keyClick(line, Qt::Key_Backspace);
  name->SetSuggestions({"catfish", "catla"});
  view->Sync();
  EXPECT_TRUE(popup->isVisible());
  name->SetSuggestions({});
  view->Sync();
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(FormWidgets, AFocusRequestPutsTheKeyboardInTheInput) {
  Find("afterBtn")->setFocus();
  name->RequestFocus();
  view->Sync();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), Find("nameField"));
}

TEST_F(FormWidgets, ALongWordWrapsInsteadOfRunningPastTheLabel) {
  const std::string word(120, 'W');
  long_label->SetText(word);
  view->Sync();
  QLabel* label = Find<QLabel>("longName");
  QApplication::processEvents();
  EXPECT_LE(label->width(), view->Window().width());
  EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
  EXPECT_EQ(label->accessibleName().toStdString(), word);
  EXPECT_EQ(label->text().remove(QChar(0x200B)).toStdString(), word);
}

// Only words too long for a line break anywhere: a number or a short word stays whole.
TEST(BreakableAnywhere, LongWordsOnly) {
  const auto spread = [](const QString& word) {  // a zero-width space between its characters
    QStringList characters;
    for (const QChar c : word) characters << QString(c);
    return characters.join(QChar(0x200B));
  };
  struct Case {
    QString text;
    QString breakable;
  };
  const std::vector<Case> cases = {
      {"4 catches · 251 B", "4 catches · 251 B"},
      {"123456789012", "123456789012"},
      {"1234567890123", spread("1234567890123")},
      {"a 1234567890123 b", "a " + spread("1234567890123") + " b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BreakableAnywhere(c.text), c.breakable) << c.text.toStdString();
  }
}

}  // namespace
}  // namespace creel::qt
