// The statistics overlay: opened from the user panel, read off the window's thread, the scopes
// and measures, the empty and one-catch states, the charts' figures as text, saving a chart
// through the file chooser; and the catch date read back for a table of cultures.
#include "screens/stats_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/chart.h"
#include "host/file_chooser.h"
#include "logbook/catch_dates.h"
#include "screens/short_date.h"
#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

class Stats : public ScreenTest {
 protected:
  void Start(const std::string& log) {
    StartWithLog(log);
    UI().ClickUserPanel();
    screen_.btnStats->Click();
    Settle();
  }
  void Settle() {
    Frame();
    for (int i = 0; i < 10000 && Panel().Busy(); ++i) {
      Panel().WaitForJob();
      Frame();
    }
    ASSERT_FALSE(Panel().Busy());
  }
  StatsPanel& Panel() { return *screen_.statsPanel; }
  std::string Summary() { return Panel().summaryText->Text(); }
  const host::ChartData& Chart(StatsPanel::ChartKind kind) { return Panel().chart[kind]->Data(); }
  std::vector<double> Values(StatsPanel::ChartKind kind) {
    std::vector<double> values;
    for (const host::ChartBar& bar : Chart(kind).bars) values.push_back(bar.value);
    return values;
  }
  void Click(host::Button* button) {
    button->Click();
    Settle();
  }
};

std::string Record(int n, const std::string& name, const std::string& date,
                   const std::string& weight) {
  return "[record" + std::to_string(n) + "]\nName=" + name + "\nDate=" + date +
         "\nWeight=" + weight + "\n";
}

const std::string kLog = "[rawdata]\ncount=8\n" + Record(1, "鲫鱼", "2024/5/1", "1.5") +
                         Record(2, "Bass", "2024/5/1", "2") + Record(3, "bass", "2024/7/3", "") +
                         Record(4, "鲤鱼", "2025/1/9", "3.25") +
                         Record(5, "鲫鱼", "12/24/2025", "-1") +  // another culture's form
                         Record(6, "BASS ", "2025/12/25", "4") + Record(7, "鲫鱼", "昨天", "1") +
                         Record(8, "鲫鱼", "", "");

TEST_F(Stats, TheWholeLogThenEachYearWithTheUndatedApart) {
  Start(kLog);
  EXPECT_TRUE(UI().panelUser->IsVisible());
  EXPECT_TRUE(screen_.panelStats->IsVisible());
  EXPECT_EQ(Panel().scopeText->Text(), "全部年份");
  EXPECT_EQ(Summary(),
            "全部年份：8 条，共 11.75KG（5 条有重量）；钓鱼 5 天。日期不详：2 条，共 1KG（1 "
            "条有重量）（不计入月份、季节、日子和年份）。");
  EXPECT_TRUE(Panel().charts->IsVisible());
  const std::vector<double> months = {1, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 2};
  EXPECT_EQ(Values(StatsPanel::kMonths), months);
  EXPECT_EQ(Values(StatsPanel::kSeasons), (std::vector<double>{2, 1, 0, 3}));
  EXPECT_EQ(Values(StatsPanel::kYears), (std::vector<double>{3, 3}));
  // Names as the search compares them: Bass, bass and "BASS " are one, with its best.
  ASSERT_GE(Chart(StatsPanel::kNames).bars.size(), 2U);
  EXPECT_EQ(Chart(StatsPanel::kNames).bars[0].detail, "鲫鱼：4 条，最重 1.5KG");
  EXPECT_EQ(Chart(StatsPanel::kNames).bars[1].detail, "Bass：3 条，最重 4KG");
  // Every chart's figures are on screen as text.
  EXPECT_EQ(Panel().table[StatsPanel::kSeasons]->Text(),
            "春季（3–5 月）：2 条，共 3.5KG\n夏季（6–8 月）：1 条，未记录重量\n秋季（9–11 "
            "月）：0 条\n冬季（12、1、2 月）：3 条，共 7.25KG（2 条有重量）");
  for (std::size_t i = 0; i < StatsPanel::kCharts; ++i) {
    EXPECT_EQ(Panel().table[i]->Text(), host::TableText(Panel().chart[i]->Data())) << i;
    EXPECT_TRUE(Panel().table[i]->Owner().IsVisible()) << i;
  }

  EXPECT_FALSE(screen_.btnStatsPrev->Owner().IsShown());
  Click(screen_.btnStatsNext);
  EXPECT_EQ(Panel().scopeText->Text(), "2024 年");
  EXPECT_EQ(Summary(), "2024 年：3 条，共 3.5KG（2 条有重量）；钓鱼 2 天。");
  EXPECT_EQ(Values(StatsPanel::kMonths), (std::vector<double>{0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0}));
  ASSERT_EQ(Chart(StatsPanel::kDays).bars.size(), 2U);
  EXPECT_EQ(Chart(StatsPanel::kDays).bars[0].value, 2);
  EXPECT_EQ(Values(StatsPanel::kYears), (std::vector<double>{3, 3}));  // the years side by side
  Click(screen_.btnStatsNext);
  EXPECT_EQ(Panel().scopeText->Text(), "2025 年");
  EXPECT_FALSE(screen_.btnStatsNext->Owner().IsShown());
  Click(screen_.btnStatsNext);  // past the last year: stays
  EXPECT_EQ(Panel().scopeText->Text(), "2025 年");

  // By weight: the same charts add up kilograms.
  Click(screen_.btnStatsWeight);
  EXPECT_EQ(screen_.btnStatsWeight->Owner().Props().checked, true);
  EXPECT_EQ(screen_.btnStatsCount->Owner().Props().checked, false);
  EXPECT_EQ(Chart(StatsPanel::kMonths).unit, "KG");
  EXPECT_DOUBLE_EQ(Chart(StatsPanel::kMonths).bars[0].value, 3.25);
  EXPECT_DOUBLE_EQ(Chart(StatsPanel::kMonths).bars[11].value, 4);
  EXPECT_EQ(Values(StatsPanel::kYears), (std::vector<double>{3.5, 7.25}));
  Click(screen_.btnStatsPrev);
  Click(screen_.btnStatsPrev);
  EXPECT_EQ(Panel().scopeText->Text(), "全部年份");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Stats, EmptyAndOneCatchLogsSaySoWithoutCharts) {
  Start("");
  EXPECT_EQ(Summary(), "还没有渔获记录。记下几条之后，这里会按月份、季节和年份统计你的渔获。");
  EXPECT_FALSE(Panel().charts->IsVisible());
  EXPECT_FALSE(screen_.btnStatsNext->Owner().IsShown());

  screen_.btnStatsClose->Click();
  EXPECT_FALSE(screen_.panelStats->IsVisible());
  WriteFile(RecordFile(), "[rawdata]\ncount=1\n" + Record(1, "鲫鱼", "2024/5/1", "1.5"));
  screen_.btnStats->Click();  // read again each time it opens
  Settle();
  EXPECT_EQ(Summary(), "只有 1 条渔获：鲫鱼，1.5KG，" +
                           FormatShortDate(ProcessLocaleName(), 2024, 5, 1) +
                           "。多记几条之后，这里会显示图表。");
  EXPECT_FALSE(Panel().charts->IsVisible());
}

TEST_F(Stats, OnlyUndatedCatchesGiveChartsThatSaySoAndTheSpreadOfWeights) {
  Start("[rawdata]\ncount=2\n" + Record(1, "a", "someday", "1") + Record(2, "b", "", "2.5"));
  EXPECT_TRUE(Panel().charts->IsVisible());
  EXPECT_TRUE(Chart(StatsPanel::kMonths).Empty());
  EXPECT_EQ(Panel().table[StatsPanel::kMonths]->Text(), "这段时间没有能读出日期的渔获");
  EXPECT_FALSE(Chart(StatsPanel::kWeights).Empty());
  EXPECT_TRUE(Chart(StatsPanel::kWeights).histogram);
}

TEST_F(Stats, AnUnreadableLogSaysSoInOneLine) {
  std::filesystem::create_directories(RecordFile());  // a folder where the log should be
  Start("");
  EXPECT_EQ(Summary(), "读取渔获记录失败：这不是普通文件");
  EXPECT_FALSE(Panel().charts->IsVisible());
}

// Answers the file chooser and draws charts as the text of their data.
class SaveHooks {
 public:
  SaveHooks() {
    host::FileChooser::Set([this](const host::FileChooser::Request& request) {
      asked.push_back(request);
      return answer;
    });
    host::ChartFile::Set([this](const host::ChartData& data, const host::ChartFile::Request& r) {
      formats.push_back(r.format);
      return data.title + "|" + host::TableText(data);
    });
  }
  ~SaveHooks() {
    host::FileChooser::Set({});
    host::ChartFile::Set({});
  }
  SaveHooks(const SaveHooks&) = delete;
  SaveHooks& operator=(const SaveHooks&) = delete;

  std::string answer;
  std::vector<host::FileChooser::Request> asked;
  std::vector<host::ChartFile::Format> formats;
};

TEST_F(Stats, AChartIsSavedToTheChosenFile) {
  SaveHooks hooks;
  Start(kLog);
  const std::string file = (dir_.Path() / "months.png").string();
  hooks.answer = file;
  Click(screen_.btnStatsPng[StatsPanel::kMonths]);
  ASSERT_EQ(hooks.asked.size(), 1U);
  EXPECT_EQ(hooks.asked[0].purpose, host::FileChooser::Purpose::kSave);
  EXPECT_EQ(hooks.asked[0].suggestedName, "creel-months.png");
  EXPECT_EQ(hooks.formats.back(), host::ChartFile::Format::kPng);
  EXPECT_EQ(ReadFile(file),
            Chart(StatsPanel::kMonths).title + "|" + host::TableText(Chart(StatsPanel::kMonths)));
  EXPECT_EQ(Panel().statusText->Text(), "图表已保存到 " + file);
  EXPECT_TRUE(Panel().statusText->Owner().IsVisible());

  hooks.answer = (dir_.Path() / "names.svg").string();
  Click(screen_.btnStatsSvg[StatsPanel::kNames]);
  EXPECT_EQ(hooks.asked.back().suggestedName, "creel-names.svg");
  EXPECT_EQ(hooks.formats.back(), host::ChartFile::Format::kSvg);
  EXPECT_TRUE(std::filesystem::exists(hooks.answer));

  hooks.answer.clear();  // cancelled
  Click(screen_.btnStatsPng[StatsPanel::kYears]);
  EXPECT_EQ(Panel().statusText->Text(), "没有保存图表。");

  std::filesystem::create_directory(dir_.Path() / "folder");
  hooks.answer = (dir_.Path() / "folder").string();
  Click(screen_.btnStatsPng[StatsPanel::kYears]);
  EXPECT_EQ(Panel().statusText->Text(), "保存图表失败：这不是普通文件");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() / "folder"));
  // Nothing is left beside the files but what was asked for.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"data", "folder", "months.png", "names.svg", "shipped"}));
}

// The personal records of the user panel count names as the statistics and the search do.
TEST_F(Stats, ThePersonalRecordsCountNamesAsTheSearchFindsThem) {
  Start(kLog);
  screen_.btnStatsClose->Click();
  for (int i = 0; i < 10000 && screen_.recordsPanel->Busy(); ++i) {
    screen_.recordsPanel->WaitForJob();
    Frame();
  }
  const auto line = [&](const char* name) {
    return engine_.Find(name)->GetWidget<host::TextLabel>()->Text();
  };
  EXPECT_EQ(line("recordsTop0"), "1. 鲫鱼：4 条，最重 1.5KG");
  EXPECT_EQ(line("recordsTop1"), "2. Bass：3 条，最重 4KG");
  EXPECT_EQ(line("recordsTop2"), "3. 鲤鱼：1 条，最重 3.25KG");
}

TEST_F(Stats, WithoutAFileDialogSavingSaysSo) {
  Start(kLog);
  Click(screen_.btnStatsSvg[StatsPanel::kMonths]);
  EXPECT_EQ(Panel().statusText->Text(), "这里不能保存图表。");
}

// The date a catch was saved with, in the short form of a culture, reads back as the same day
// with that culture's pattern; and with another culture's pattern through the common forms.
// A culture with a calendar of its own (Buddhist years, the Persian calendar) writes its own
// year: the statistics put such a catch on its Gregorian day.
TEST_F(Stats, ACultureWithItsOwnCalendarCountsTheGregorianDay) {
  bool started = false;
  for (const char* culture : {"th_TH", "fa_IR"}) {
    ScopedEnv locale("LC_ALL", culture);
    const std::string saved = FormatShortDate(culture, 2024, 5, 1);
    WriteFile(RecordFile(), "[rawdata]\ncount=2\n" + Record(1, "a", saved, "1") +
                                Record(2, "b", FormatShortDate(culture, 2025, 12, 31), "2"));
    if (!started) {
      Start("");
      started = true;
    } else {
      screen_.btnStatsClose->Click();
      screen_.btnStats->Click();
      Settle();
    }
    ASSERT_EQ(Panel().Stats().years.size(), 2U) << culture << " " << saved;
    EXPECT_EQ(Panel().Stats().years[0].year, 2024) << culture;
    EXPECT_EQ(Panel().Stats().years[0].months[4].catches, 1U) << culture;
    EXPECT_EQ(Panel().Stats().years[1].year, 2025) << culture;
    EXPECT_EQ(Panel().Stats().undated.catches, 0U) << culture;
  }
}

TEST(CatchDates, EachCultureReadsBackItsOwnShortDate) {
  const std::vector<std::string> cultures = {
      "",      "C",     "en_US", "en_GB", "de_DE", "fr_FR", "zh_CN", "zh_TW", "ja_JP", "ko_KR",
      "ru_RU", "pl_PL", "nl_NL", "sv_SE", "fi_FI", "hu_HU", "es_ES", "it_IT", "pt_BR", "tr_TR",
      "cs_CZ", "uk_UA", "vi_VN", "en_CA", "de_CH", "da_DK", "nb_NO", "ar_EG", "he_IL"};
  const std::vector<logbook::CalendarDay> days = {{2024, 5, 1}, {2026, 12, 31}, {2024, 2, 29}};
  for (const std::string& culture : cultures) {
    const logbook::DateReader own(ShortDatePattern(culture));
    for (const logbook::CalendarDay& day : days) {
      const std::string text = FormatShortDate(culture, day.year, day.month, day.day);
      EXPECT_EQ(own.Read(text), day)
          << culture << " \"" << text << "\" with " << ShortDatePattern(culture);
    }
  }
  // zh_CN's dates ("2026/12/31") read under de_DE's pattern; de_DE's under the invariant one.
  EXPECT_EQ(
      logbook::DateReader(ShortDatePattern("de_DE")).Read(FormatShortDate("zh_CN", 2026, 12, 31)),
      (logbook::CalendarDay{2026, 12, 31}));
  EXPECT_EQ(logbook::DateReader(ShortDatePattern("C")).Read(FormatShortDate("de_DE", 2026, 12, 31)),
            (logbook::CalendarDay{2026, 12, 31}));
}

}  // namespace
}  // namespace creel::testing
