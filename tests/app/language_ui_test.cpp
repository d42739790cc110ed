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
#include <QScrollArea>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/creel_app.h"
#include "host/file_chooser.h"
#include "host/qt/qt_chart.h"
#include "host/qt/qt_translation.h"
#include "logbook/backup.h"
#include "logbook/catch_edit.h"
#include "screens/auto_backup.h"
#include "screens/catch_form.h"
#include "storage/ini/ini_lock.h"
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
  // Every text on screen now (labels, buttons, placeholders, accessible names and descriptions,
  // tooltips) with the widget's name, one line each, for those that hold Chinese; the widgets
  // inside `apart` (the link's log, whose lines are the system's own) are left out.
  std::vector<std::string> ChineseOnScreen(const char* within = nullptr,
                                           const char* apart = nullptr) const {
    std::vector<std::string> found;
    const QWidget& root = window->Window();
    const QWidget* part = within != nullptr ? root.findChild<QWidget*>(within) : &root;
    if (part == nullptr) return {std::string("no widget ") + within};
    const QWidget* left = apart != nullptr ? root.findChild<QWidget*>(apart) : nullptr;
    for (const QWidget* widget : part->findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(&root)) continue;
      if (left != nullptr && (widget == left || left->isAncestorOf(widget))) continue;
      QString text;
      if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
      if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
      if (const auto* line = qobject_cast<const QLineEdit*>(widget)) text = line->placeholderText();
      if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        text = plain->placeholderText();
      }
      text += widget->accessibleName() + widget->accessibleDescription() + widget->toolTip();
      if (HasHan(text))
        found.push_back(widget->objectName().toStdString() + ": " + text.toStdString());
    }
    return found;
  }
  // Whether the label comes to show exactly `text` (the window's jobs given up to 10 s).
  bool Shows(const char* name, const QString& text) {
    return QTest::qWaitFor(
        [&] {
          window->Frame();
          const auto* label = Find<QLabel>(name);
          return label != nullptr && label->text() == text;
        },
        10000);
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
  // One Chinese word, two meanings: 打开 and 关闭 are "On" and "Off" here, "Close" elsewhere.
  EXPECT_EQ(Find<QPushButton>("btn1")->text(), "On");
  EXPECT_EQ(Find<QPushButton>("btn2")->text(), "Off");
  Click("btn1");
  Click("btnShowSure");
  EXPECT_EQ(Lines(ChineseOnScreen()), "") << "the push preference";
  Click("btnUser");
  EXPECT_EQ(Find<QPushButton>("btnUserClose")->text(), "Close");
}

// At a phone's width, in either language, nothing is wider than the scrolling area it is in: a
// text longer in English than in Chinese must not push a card past the window's edge.
TEST_F(LanguageTest, AtAPhonesWidthNothingIsWiderThanItsScrollArea) {
  WriteConsent();
  for (const char* language : {"zh_CN", "en"}) {
    StoreLanguage(language);
    Open();
    window->Window().resize(360, 720);
    window->Frame();
    for (const char* opener :
         {"btnList", "btnAdd", "btnChree", "btnRequire", "btnUser", "btnStats"}) {
      Click(opener);
      QApplication::processEvents();
      for (const QScrollArea* area : window->Window().findChildren<QScrollArea*>()) {
        if (!area->isVisibleTo(&window->Window()) || area->widget() == nullptr) continue;
        std::string tooWide;  // the parts that ask for more than the area has, to find the cause
        for (const QWidget* child : area->widget()->findChildren<QWidget*>()) {
          if (!child->isVisibleTo(&window->Window())) continue;
          const int wants = child->minimumSizeHint().width();
          if (wants > area->viewport()->width()) {
            tooWide += " " + child->objectName().toStdString() + " (" + std::to_string(wants) + ")";
          }
        }
        EXPECT_LE(area->widget()->width(), area->viewport()->width())
            << language << ", after " << opener << ": " << area->objectName().toStdString()
            << " of " << area->viewport()->width() << " px holds" << tooWide;
      }
    }
    window.reset();
  }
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

// A German locale of the test's own for the C library's numbers (glibc reads compiled locales
// from LOCPATH); false when this machine cannot make one.
bool UseGermanNumbers(const std::filesystem::path& folder) {
  const std::string made =
      "localedef -c -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(made.c_str()) == -1) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// The personal records in English, with plural forms, and their weights under a process locale
// whose decimal mark is ",".
TEST_F(LanguageTest, RecordsInEnglishCountInPluralFormsAndWeighWithAPoint) {
  TempDir locales;
  const bool german = UseGermanNumbers(locales.Path());
  StoreLanguage("en");
  WriteConsent();
  std::ofstream(SaveDir() / "FishRecord.ini")
      << "[rawdata]\ncount=1\n[record1]\nName=Pike\nDate=2024/5/1\nWeight=149.24\n";
  Open();
  Click("btnUser");
  EXPECT_TRUE(Shows("recordsSummary", "1 catch logged"))
      << Find<QLabel>("recordsSummary")->text().toStdString();
  EXPECT_TRUE(Shows("recordsTotal", "Total weight: 149.24 kg (1 catch)"))
      << Find<QLabel>("recordsTotal")->text().toStdString();
  EXPECT_EQ(Find<QLabel>("recordsHeaviest")->text(), "Heaviest: Pike, 149.24 kg, 2024/5/1");
  EXPECT_EQ(Find<QLabel>("recordsTop0")->text(), "1. Pike: 1 catch, heaviest 149.24 kg");
  EXPECT_EQ(Lines(ChineseOnScreen("recordsCard")), "");
  // The whole user panel (the person's own names and folder aside).
  EXPECT_EQ(Lines(ChineseOnScreen("panelUser")), "");
  window.reset();

  std::string log = "[rawdata]\ncount=5\n";
  for (int n = 1; n <= 5; ++n) {
    log += "[record" + std::to_string(n) + "]\nName=Pike\nDate=2024/5/" + std::to_string(n) +
           "\nWeight=" + (n == 5 ? "" : "0,5") + "\n";
  }
  std::ofstream(SaveDir() / "FishRecord.ini") << log;
  Open();
  Click("btnUser");
  EXPECT_TRUE(Shows("recordsSummary", "5 catches logged"));
  EXPECT_TRUE(Shows("recordsTotal", "Total weight: 2 kg (4 catches), 1 without a weight"))
      << Find<QLabel>("recordsTotal")->text().toStdString();
  EXPECT_EQ(Find<QLabel>("recordsTop0")->text(), "1. Pike: 5 catches, heaviest 0.5 kg");
  // What the screens hold is still the Chinese text, with the same figures.
  EXPECT_EQ(window->Screen().recordsPanel->totalText->Text(),
            "总重量：2KG（4 条），未记录重量：1 条");
  if (german) {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
}

// Figures inside English texts are grouped the English way; the screens' Chinese keeps them as
// the program writes them.
TEST_F(LanguageTest, NumbersInEnglishTextsAreGrouped) {
  StoreLanguage("en");
  WriteConsent();
  std::string log = "[rawdata]\ncount=1200\n";
  for (int n = 1; n <= 1200; ++n) {
    log += "[record" + std::to_string(n) +
           "]\nName=Pike\nDate=2024/5/1\nWeight=" + (n == 1 ? "1000.5" : "0.5") + "\n";
  }
  std::ofstream(SaveDir() / "FishRecord.ini") << log;
  Open();
  Click("btnUser");
  const QString total = "Total weight: 1,600 kg (1,200 catches)";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        window->Frame();
        const auto* label = window->Window().findChild<QLabel*>("recordsTotal");
        return label != nullptr && label->text() == total;
      },
      10000))
      << Find<QLabel>("recordsTotal")->text().toStdString();
  EXPECT_EQ(window->Screen().recordsPanel->totalText->Text(), "总重量：1600KG（1200 条）");
  EXPECT_EQ(Find<QLabel>("recordsHeaviest")->text(), "Heaviest: Pike, 1,000.5 kg, 2024/5/1");
}

// The history in English: counts in plural forms and the page line; the person's own names
// are the only text that is theirs.
TEST_F(LanguageTest, HistoryInEnglish) {
  StoreLanguage("en");
  WriteConsent();
  std::string log = "[rawdata]\ncount=12\n";
  for (int n = 1; n <= 12; ++n) {
    log += "[record" + std::to_string(n) + "]\nName=" + (n == 3 ? "Pike" : "Perch") +
           "\nDate=2024/5/" + std::to_string(n) + "\nWeight=1.5\n";
  }
  std::ofstream(SaveDir() / "FishRecord.ini") << log;
  Open();
  Click("btnHistory");
  EXPECT_TRUE(Shows("historyCount", "12 catches, newest first."))
      << Find<QLabel>("historyCount")->text().toStdString();
  EXPECT_TRUE(Shows("historyPage", "Page 1 of 1"));
  EXPECT_EQ(Lines(ChineseOnScreen("panelHistory")), "");
  QTest::keyClicks(Find<QLineEdit>("historySearch"), "pike");
  EXPECT_TRUE(Shows("historyCount", "1 catch has \"pike\" in its name."))
      << Find<QLabel>("historyCount")->text().toStdString();
  QTest::keyClicks(Find<QLineEdit>("historySearch"), "x");
  EXPECT_TRUE(Shows("historyCount", "No catch has \"pikex\" in its name."));
}

// The statistics in English: the summary, the scope, every chart's title, labels, figures and
// its text under it and for a screen reader, by count and by weight, for the whole log and a
// year; saving a chart says where it went in English too.
TEST_F(LanguageTest, StatisticsInEnglish) {
  StoreLanguage("en");
  WriteConsent();
  std::ofstream(SaveDir() / "FishRecord.ini") << "[rawdata]\ncount=4\n"
                                              << "[record1]\nName=Pike\nDate=2024/5/1\nWeight=1.5\n"
                                              << "[record2]\nName=Perch\nDate=2024/6/2\nWeight=\n"
                                              << "[record3]\nName=Pike\nDate=2023/7/3\nWeight=2\n"
                                              << "[record4]\nName=\nDate=someday\nWeight=0.5\n";
  const std::filesystem::path saved = home.Path() / "months.svg";
  std::string title;
  std::string filter;
  window = std::make_unique<CreelWindow>(DefaultDataDirs());
  window->Screen().mainUI->serverEndpoint = "127.0.0.1:1";
  host::FileChooser::Set([&](const host::FileChooser::Request& request) {
    title = qt::Shown(request.title, nullptr).toStdString();
    filter = qt::Shown(request.filter, nullptr).toStdString();
    return saved.string();
  });
  window->Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->Window()));
  window->Frame();
  const auto label = [this](const char* name) {
    const auto* found = Find<QLabel>(name);
    return found != nullptr ? found->text().toStdString() : std::string("none");
  };
  Click("btnUser");
  Click("btnStats");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        window->Frame();
        return label("statsSummary").starts_with("All years:");
      },
      10000))
      << label("statsSummary");
  EXPECT_EQ(label("statsSummary"),
            "All years: 4 catches, 4 kg in all (3 with a weight); fished on 3 days. Date "
            "unknown: 1 catch, 0.5 kg in all (not counted in the months, seasons, days and "
            "years).");
  EXPECT_EQ(label("statsScope"), "All years");
  const auto* months = dynamic_cast<const qt::ChartView*>(Find<QWidget>("statsMonthsChart"));
  ASSERT_NE(months, nullptr);
  EXPECT_EQ(months->accessibleName(), "Catches per month (catches)");
  const qt::ChartGeometry g = months->Geometry();
  ASSERT_EQ(g.labelTexts.size(), 12U);
  EXPECT_EQ(g.labelTexts[4], "May");
  EXPECT_NE(months->accessibleDescription().indexOf("May: 1 catch, 1.5 kg in all"), -1)
      << months->accessibleDescription().toStdString();
  EXPECT_NE(label("statsMonthsTable").find("Jun: 1 catch, no weight recorded"), std::string::npos)
      << label("statsMonthsTable");
  EXPECT_NE(label("statsSeasonsTable").find("Summer (Jun–Aug): 2 catches"), std::string::npos)
      << label("statsSeasonsTable");
  EXPECT_NE(label("statsNamesTable").find("(no fish name): 1 catch, heaviest 0.5 kg"),
            std::string::npos)
      << label("statsNamesTable");
  EXPECT_EQ(Lines(ChineseOnScreen("panelStats")), "") << "by count";
  Click("btnStatsWeight");
  EXPECT_EQ(months->accessibleName(), "Catches per month (weight)");
  EXPECT_EQ(Lines(ChineseOnScreen("panelStats")), "") << "by weight";
  Click("btnStatsNext");
  EXPECT_EQ(label("statsScope"), "2023");
  EXPECT_TRUE(label("statsSummary").starts_with("2023: 1 catch, 2 kg in all; fished on 1 day."))
      << label("statsSummary");
  EXPECT_EQ(Lines(ChineseOnScreen("panelStats")), "") << "one year";
  Click("btnStatsMonthsSvg");
  EXPECT_EQ(title, "Save chart");
  EXPECT_EQ(filter, "SVG image (*.svg)");
  EXPECT_EQ(label("statsStatus"), "Chart saved to " + saved.string());
  {
    std::ifstream in(saved);
    std::stringstream file;
    file << in.rdbuf();
    // The title, the labels and the figures as its description, all in English.
    EXPECT_NE(file.str().find("<title>Catches per month (weight)</title>"), std::string::npos);
    EXPECT_NE(file.str().find("Jul: 1 catch, 2 kg in all"), std::string::npos);
    EXPECT_FALSE(HasHan(QString::fromStdString(file.str())));
  }
  EXPECT_EQ(Lines(ChineseOnScreen("panelStats")), "") << "saved";
  window.reset();
  host::FileChooser::Set({});
}

// The statistics drawn in Chinese, then the language changed on the settings tab: the charts
// and the text under them say it in English when they are shown again.
TEST_F(LanguageTest, StatisticsFollowTheLanguageChosen) {
  WriteConsent();
  std::ofstream(SaveDir() / "FishRecord.ini")
      << "[rawdata]\ncount=2\n[record1]\nName=Pike\nDate=2024/5/1\nWeight=1.5\n"
      << "[record2]\nName=Perch\nDate=2024/6/2\nWeight=0.5\n";
  Open();
  const auto summaryStarts = [this](const char* start) {
    return QTest::qWaitFor(
        [&] {
          window->Frame();
          const auto* label = window->Window().findChild<QLabel*>("statsSummary");
          return label != nullptr && label->text().startsWith(QString::fromUtf8(start));
        },
        10000);
  };
  Click("btnUser");
  Click("btnStats");
  EXPECT_TRUE(summaryStarts("全部年份："));
  const auto* months = dynamic_cast<const qt::ChartView*>(Find<QWidget>("statsMonthsChart"));
  ASSERT_NE(months, nullptr);
  EXPECT_EQ(months->accessibleName(), QString::fromUtf8("每月渔获（条数）"));
  Click("btnStatsClose");
  Click("btnUserClose");
  Click("btnChree");
  Click("btnLanguageEnglish");
  Click("btnUser");
  Click("btnStats");
  EXPECT_TRUE(summaryStarts("All years:"));
  EXPECT_EQ(months->accessibleName(), "Catches per month (catches)");
  EXPECT_EQ(months->Geometry().labelTexts[4], "May");
  EXPECT_EQ(Lines(ChineseOnScreen("panelStats")), "");
}

// The feedback tab's status in English when nothing could be sent (the link's log keeps the
// system's own lines).
TEST_F(LanguageTest, FeedbackStatusInEnglish) {
  StoreLanguage("en");
  WriteConsent();
  Open();
  Click("btnRequire");
  EXPECT_EQ(Lines(ChineseOnScreen(nullptr, "logCard")), "");
  auto* input = Find<QPlainTextEdit>("requireInput");
  ASSERT_NE(input, nullptr);
  QTest::keyClicks(input, "More pike please");
  window->Frame();
  Click("btnApply");
  EXPECT_EQ(Find<QLabel>("backText")->text(),
            "Not connected to the feedback server; your feedback was not sent");
  EXPECT_EQ(Lines(ChineseOnScreen(nullptr, "logCard")), "");
}

TEST_F(LanguageTest, ImportAndExportInEnglish) {
  StoreLanguage("en");
  WriteConsent();
  const std::filesystem::path good = home.Path() / "log.csv";
  const std::filesystem::path bad = home.Path() / "bad.csv";
  const std::filesystem::path out = home.Path() / "out.csv";
  std::ofstream(good) << "number,name,date,weight\n1,Pike,2024/5/1,1.5\n2,Perch,2024/5/2,0.5\n";
  std::ofstream(bad) << "number,name,date,weight\n1,Pike\n";
  const std::filesystem::path one = home.Path() / "one.csv";
  std::ofstream(one) << "number,name,date,weight\n1,Eel,2024/5/3,0.5\n";
  std::vector<std::string> answers = {bad.string(), good.string(), out.string(), one.string()};
  window = std::make_unique<CreelWindow>(DefaultDataDirs());
  window->Screen().mainUI->serverEndpoint = "127.0.0.1:1";
  host::FileChooser::Set([&answers](const host::FileChooser::Request&) {
    std::string next = answers.front();
    answers.erase(answers.begin());
    return next;
  });
  window->Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->Window()));
  window->Frame();
  const auto shows = [this](const char* name, const QString& text) {
    const bool shown = QTest::qWaitFor(
        [&] {
          window->Frame();
          const auto* label = window->Window().findChild<QLabel*>(name);
          return label != nullptr && label->isVisibleTo(&window->Window()) && label->text() == text;
        },
        10000);
    const auto* label = window->Window().findChild<QLabel*>(name);
    return shown ? std::string() : (label != nullptr ? label->text().toStdString() : "none");
  };
  Click("btnUser");
  Click("btnImport");
  EXPECT_EQ(shows("transferStatus",
                  "Cannot import: on line 2, the number of columns is wrong (each line should "
                  "have 4). Nothing was imported."),
            "");
  Click("btnImport");
  EXPECT_EQ(shows("importConfirmText",
                  "Adds 2 catches after the ones logged (from log.csv). Import them?"),
            "");
  EXPECT_EQ(Lines(ChineseOnScreen("transferCard")), "");
  Click("btnImportConfirm");
  // No space is left at the end where no note follows.
  EXPECT_EQ(shows("transferStatus", "Imported 2 catches (numbers 1 to 2)."), "");
  Click("btnExportCsv");
  EXPECT_EQ(
      shows("transferStatus", QString::fromStdString("Exported 2 catches to " + out.string())), "");
  EXPECT_EQ(Lines(ChineseOnScreen("transferCard")), "");
  // One catch has one number, not a range of one.
  Click("btnImport");
  EXPECT_EQ(
      shows("importConfirmText", "Adds 1 catch after the ones logged (from one.csv). Import them?"),
      "");
  Click("btnImportConfirm");
  EXPECT_EQ(shows("transferStatus", "Imported 1 catch (number 3)."), "");
  EXPECT_EQ(window->Screen().logTransfer->statusText->Text(), "已导入 1 条记录（第 3 号）。");
  window.reset();
  host::FileChooser::Set({});
}

TEST_F(LanguageTest, BackupsInEnglish) {
  StoreLanguage("en");
  WriteConsent();
  std::ofstream(SaveDir() / "FishRecord.ini")
      << "[rawdata]\ncount=2\n[record1]\nName=Pike\nDate=2024/5/1\nWeight=1.5\n"
      << "[record2]\nName=Perch\nDate=2024/5/2\nWeight=0.5\n";
  Open();
  const auto shows = [this](const char* name, const QString& start) {
    const bool shown = QTest::qWaitFor(
        [&] {
          window->Frame();
          const auto* label = window->Window().findChild<QLabel*>(name);
          return label != nullptr && label->isVisibleTo(&window->Window()) &&
                 label->text().remove(QChar(0x200B)).startsWith(start);
        },
        10000);
    const auto* label = window->Window().findChild<QLabel*>(name);
    return shown ? std::string() : (label != nullptr ? label->text().toStdString() : "none");
  };
  Click("btnUser");
  EXPECT_EQ(shows("backupSummary", "No backups yet."), "");
  Click("btnBackupNow");
  EXPECT_EQ(shows("backupStatus", "Backed up ("), "");
  EXPECT_EQ(shows("backupSummary", "1 backup, newest first."), "");
  EXPECT_EQ(Lines(ChineseOnScreen("backupCard")), "");
  // Each restore button names the backup it restores, by its time, to a screen reader.
  const auto* restore = Find<QPushButton>("btnBackupRestore0");
  ASSERT_NE(restore, nullptr);
  const QString time = Find<QLabel>("backupRow0Title")->accessibleName();
  EXPECT_EQ(restore->accessibleName(), "Restore the backup of " + time);
  window.reset();

  // A damaged backup says why it cannot be restored, its path inside the English line.
  const std::vector<logbook::BackupSet> sets = logbook::ListBackups(SaveDir().string());
  ASSERT_EQ(sets.size(), 1U);
  std::ofstream(sets[0].logFile, std::ios::app) << "[record9]\nName=Eel\n";
  Open();
  Click("btnUser");
  EXPECT_EQ(
      shows("backupRow0Details", "Manual or before a change · cannot be restored: the backup “" +
                                     QString::fromStdString(sets[0].logFile) +
                                     "” is damaged (its checksum does not match)"),
      "");
  EXPECT_EQ(Lines(ChineseOnScreen("backupCard")), "");
}

// A line cut to the panel's width says its whole text, in English, to a screen reader.
TEST_F(LanguageTest, ACutLineSaysItsWholeTextInEnglish) {
  StoreLanguage("en");
  WriteConsent();
  const std::string name(60, 'P');
  std::ofstream(SaveDir() / "FishRecord.ini")
      << "[rawdata]\ncount=1\n[record1]\nName=" << name << "\nDate=2024/5/1\nWeight=2\n";
  Open();
  Click("btnUser");
  // The records are read off the window's thread: their line comes a little later.
  const QLabel* heaviest = nullptr;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        window->Frame();
        heaviest = window->Window().findChild<QLabel*>("recordsHeaviest");
        return heaviest != nullptr && heaviest->accessibleName().startsWith("Heaviest: ");
      },
      10000));
  ASSERT_NE(heaviest, nullptr);
  EXPECT_EQ(heaviest->accessibleName().toStdString(), "Heaviest: " + name + ", 2 kg, 2024/5/1");
  EXPECT_NE(heaviest->text().toStdString(), heaviest->accessibleName().toStdString());
  EXPECT_EQ(Lines(ChineseOnScreen("panelUser")), "");
}

// The failure lines made of pieces: each piece in English, the Chinese as it was.
TEST(FailureLines, InEnglishPieceByPiece) {
  qt::Translations translations;
  translations.Show("en");
  const std::system_error full(std::make_error_code(std::errc::no_space_on_device));
  const std::system_error busy(std::make_error_code(std::errc::device_or_resource_busy));
  struct Case {
    host::NamedText text;
    const char* chinese;
    const char* english;
  };
  const std::vector<Case> cases = {
      {FormFailure(full), "保存失败：存储空间不足", "Not saved: not enough storage space"},
      {FormFailure(IniFileBusy("held")), "另一个程序正在使用渔获记录，请稍后再试",
       "Another program is using the catch log; please try again later"},
      {KeepingFailure(host::Tr("清空失败"), busy), "清空失败：另一个程序正在使用渔获记录文件",
       "Could not empty the bin: another program is using the catch log file"},
      {KeepingFailure(host::Tr("删除失败"),
                      logbook::CatchConflict(logbook::CatchConflict::Kind::kGone, 3)),
       "删除失败：这条渔获已在别处删除", "Could not delete: this catch was deleted elsewhere"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text.Chinese(), c.chinese);
    EXPECT_EQ(qt::Shown(c.text.Chinese(), &c.text).toStdString(), c.english) << c.chinese;
  }
  translations.Show("zh_CN");
}

// Every kind of backup failure: the named text says in Chinese exactly what the error says,
// and in English has no Chinese left but the path.
TEST(FailureLines, BackupErrorsOfEveryKind) {
  using Kind = logbook::BackupError::Kind;
  qt::Translations translations;
  translations.Show("en");
  for (int k = 0; k <= static_cast<int>(Kind::kImport); ++k) {
    const logbook::BackupError error(static_cast<Kind>(k), "/home/me/备份/FishRecord.ini",
                                     "Permission denied");
    const host::NamedText text = AutoBackup::ErrorText(error);
    EXPECT_EQ(text.Chinese(), error.what()) << k;
    QString english = qt::Shown(text.Chinese(), &text);
    EXPECT_NE(english.toStdString(), error.what()) << k;
    english.remove(QString::fromUtf8("备份"));
    EXPECT_FALSE(HasHan(english)) << k << ": " << english.toStdString();
  }
  const logbook::BackupError copy(Kind::kFolderNotFolder, "/media/stick");
  const host::NamedText line = AutoBackup::MirrorLine(copy);
  EXPECT_EQ(line.Chinese(),
            "本机的备份已做好，但没能复制到备份文件夹：备份文件夹「/media/stick」不是文件夹。");
  EXPECT_EQ(qt::Shown(line.Chinese(), &line).toStdString(),
            "The backup on this device was made, but it could not be copied to the backup "
            "folder: the backup folder “/media/stick” is not a folder.");
  translations.Show("zh_CN");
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
