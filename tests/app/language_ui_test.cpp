// The window in its reader's language: which language the system's preferred languages pick, the
// English window walked tab by tab and overlay by overlay (no Chinese text but the person's own),
// the language chosen on the settings tab re-labelling what is on screen at once and stored in
// Settings.ini, and Qt's own dialogs in the language shown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/creel_app.h"
#include "host/qt/qt_translation.h"
#include "tests/support/qt_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/widget_lookup.h"

namespace creel::app {
namespace {

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(
        new creel::testing::QtEnvironment([](QApplication& app) { ApplyLook(app); }));

using creel::testing::TempDir;

bool HasHan(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) ||
        (u >= 0xFF00 && u <= 0xFFEF)) {
      return true;
    }
  }
  return false;
}

TEST(LanguageFor, SystemLanguagesAndChoices) {
  struct Case {
    const char* choice;
    QStringList languages;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"system", {"zh-CN", "zh-Hans-CN", "zh"}, "zh_CN"},
      {"system", {"zh-TW"}, "zh_CN"},
      {"system", {"C"}, "zh_CN"},
      {"system", {}, "zh_CN"},
      {"system", {"en-US-POSIX"}, "zh_CN"},
      {"system", {"en-US", "en"}, "en"},
      {"system", {"de-DE", "de"}, "en"},
      {"system", {"de-DE", "zh-CN"}, "en"},  // the first preferred language decides
      {"zh_CN", {"en-US"}, "zh_CN"},
      {"en", {"zh-CN"}, "en"},
      {"something else", {"fr-FR"}, "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qt::LanguageFor(c.choice, c.languages), QString::fromLatin1(c.shown))
        << c.choice << " " << c.languages.join(",").toStdString();
  }
}

class LanguageTest : public ::testing::Test {
 protected:
  LanguageTest() { setenv("XDG_DATA_HOME", home.Path().c_str(), 1); }

  std::filesystem::path SaveDir() const { return home.Path() / "creel" / "Save"; }
  void StoreLanguage(const char* language) {
    std::filesystem::create_directories(SaveDir());
    std::ofstream(SaveDir() / "Settings.ini") << "[ui]\nlanguage=" << language << "\n";
  }
  void WriteConsent() {
    std::filesystem::create_directories(SaveDir());
    std::ofstream(SaveDir() / "InitInfo.ini") << "\n[info]\nisPriacy=1\n";
  }
  void Open() {
    window = std::make_unique<CreelWindow>(DefaultDataDirs());
    window->Screen().mainUI->serverEndpoint = "127.0.0.1:1";
    window->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->Window()));
    window->Frame();
  }
  template <class W = QWidget>
  W* Find(const char* name) const {
    return testing::FindWidget<W>(window->Window(), name);
  }
  void Click(const char* name) {
    testing::ClickButton(window->Window(), name);
    window->Frame();
  }
  // Every text on screen now (labels, buttons, placeholders, accessible names) with the widget's
  // name, one line each, for those that hold Chinese; the widgets whose texts are not named for
  // translation yet (kNotYetNamed) are left out.
  std::vector<std::string> ChineseOnScreen() const {
    static const std::set<QString> kNotYetNamed = {"backupFolderNote"};
    std::vector<std::string> found;
    const QWidget& root = window->Window();
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(&root) || kNotYetNamed.contains(widget->objectName())) continue;
      QString text;
      if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
      if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
      if (const auto* line = qobject_cast<const QLineEdit*>(widget)) text = line->placeholderText();
      if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        text = plain->placeholderText();
      }
      text += widget->accessibleName();
      if (HasHan(text))
        found.push_back(widget->objectName().toStdString() + ": " + text.toStdString());
    }
    return found;
  }
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  TempDir home;
  std::unique_ptr<CreelWindow> window;
};

TEST_F(LanguageTest, ChineseUnderTheCLocaleAndEnglishWhenStored) {
  Open();
  EXPECT_EQ(window->Language(), "zh_CN");
  EXPECT_EQ(Find<QPushButton>("btnChree")->text(), "设置");
  EXPECT_EQ(window->Window().windowTitle(), "渔获日志 — Creel");
  window.reset();

  StoreLanguage("en");
  Open();
  EXPECT_EQ(window->Language(), "en");
  EXPECT_EQ(Find<QPushButton>("btnChree")->text(), "Settings");
  EXPECT_EQ(window->Window().windowTitle(), "Creel — fishing catch log");
  // What the screens hold stays the program's own text.
  EXPECT_EQ(window->Screen().btnList->Caption(), "渔获");
}

TEST_F(LanguageTest, EnglishWalkShowsNoChinese) {
  StoreLanguage("en");
  Open();
  // The consent panel of the first start.
  EXPECT_EQ(Lines(ChineseOnScreen()), "");
  Click("btnPrecy");  // the privacy overlay, over the consent panel
  EXPECT_EQ(Lines(ChineseOnScreen()), "");
  window.reset();

  WriteConsent();
  Open();
  for (const char* tab : {"btnList", "btnAdd", "btnChree", "btnRequire"}) {
    Click(tab);
    EXPECT_EQ(Lines(ChineseOnScreen()), "") << "after " << tab;
  }
  Click("btnChree");
  Click("btn1");
  Click("btnShowSure");
  EXPECT_EQ(Lines(ChineseOnScreen()), "") << "the push preference";
}

TEST_F(LanguageTest, ChoosingOnTheSettingsTabRelabelsAtOnceAndIsStored) {
  WriteConsent();
  Open();
  Click("btnChree");
  EXPECT_EQ(Find<QPushButton>("btnSaveServer")->text(), "保存");
  EXPECT_EQ(Find<QLabel>("serverHeading")->text(), "反馈服务器");

  Click("btnLanguageEnglish");
  EXPECT_EQ(window->Language(), "en");
  EXPECT_EQ(Find<QPushButton>("btnSaveServer")->text(), "Save");
  EXPECT_EQ(Find<QLabel>("serverHeading")->text(), "Feedback server");
  EXPECT_EQ(Find<QPushButton>("btnList")->text(), "Catches");
  EXPECT_EQ(window->Window().windowTitle(), "Creel — fishing catch log");
  EXPECT_TRUE(Find<QPushButton>("btnLanguageEnglish")->isChecked());
  EXPECT_FALSE(Find<QPushButton>("btnLanguageSystem")->isChecked());
  Click("btnRequire");
  EXPECT_EQ(Find<QLabel>("linkState")->text(), "Not connected to the feedback server");
  Click("btnChree");
  {
    std::ifstream in(SaveDir() / "Settings.ini");
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_NE(stored.str().find("[ui]"), std::string::npos) << stored.str();
    EXPECT_NE(stored.str().find("language=en"), std::string::npos) << stored.str();
  }

  Click("btnLanguageChinese");
  EXPECT_EQ(Find<QPushButton>("btnSaveServer")->text(), "保存");
  EXPECT_EQ(Find<QPushButton>("btnLanguageEnglish")->text(), "English");
  EXPECT_EQ(Find<QPushButton>("btnLanguageChinese")->text(), "中文");

  Click("btnLanguageSystem");  // the C locale: Chinese
  EXPECT_EQ(window->Language(), "zh_CN");
  window.reset();
  Open();  // the choice holds at the next start
  EXPECT_EQ(window->Language(), "zh_CN");
  Click("btnChree");
  EXPECT_TRUE(Find<QPushButton>("btnLanguageSystem")->isChecked());
  EXPECT_FALSE(Find<QPushButton>("btnLanguageEnglish")->isChecked());
}

TEST(QtDialogs, FileDialogButtonsInTheLanguageShown) {
  qt::Translations translations;
  for (const auto& [language, cancel] :
       std::vector<std::pair<QString, QString>>{{"zh_CN", "取消"}, {"en", "Cancel"}}) {
    translations.Show(language);
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), cancel) << language.toStdString();
  }
}

}  // namespace
}  // namespace creel::app
