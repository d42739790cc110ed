#include "screens/stats_panel.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <any>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "host/console_log.h"
#include "host/file_chooser.h"
#include "host/platform.h"
#include "logbook/catch_dates.h"
#include "logbook/catch_export.h"
#include "logbook/personal_records.h"
#include "screens/records_panel.h"
#include "screens/required.h"
#include "screens/short_date.h"

namespace creel {
namespace {
using screens_detail::Required;

constexpr std::size_t kMaxLabelCharacters = 8;
constexpr std::size_t kMaxNameCharacters = 40;

constexpr std::array<const char*, 4> kSeasonNames = {"春季", "夏季", "秋季", "冬季"};
constexpr std::array<const char*, 4> kSeasonMonths = {"3–5 月", "6–8 月", "9–11 月", "12、1、2 月"};
constexpr std::array<const char*, StatsPanel::kCharts> kFileNames = {
    "creel-months", "creel-seasons", "creel-days", "creel-weights", "creel-names", "creel-years"};

std::string Count(std::size_t catches) { return std::to_string(catches) + " 条"; }

// "12 条，共 25.5KG" (or "，未记录重量" when none of them has a weight).
std::string Figures(const logbook::CatchTally& tally) {
  std::string text = Count(tally.catches);
  if (tally.catches == 0) return text;
  if (tally.weighed == 0) return text + "，未记录重量";
  text += "，共 " + logbook::FormatWeight(tally.weight) + "KG";
  if (tally.weighed < tally.catches) text += "（" + std::to_string(tally.weighed) + " 条有重量）";
  return text;
}

std::string NameOf(const std::string& name, std::size_t characters) {
  return name.empty() ? "（没有鱼名）" : host::CutText(name, characters);
}

std::string DayText(const logbook::CalendarDay& day) {
  return FormatShortDate(ProcessLocaleName(), day.year, day.month, day.day);
}

host::ChartBar Bar(std::string label, const logbook::CatchTally& tally, bool byWeight) {
  host::ChartBar bar;
  bar.value = byWeight ? tally.weight : static_cast<double>(tally.catches);
  bar.valueText = byWeight ? (tally.weighed > 0 ? logbook::FormatWeight(tally.weight) : "")
                           : (tally.catches > 0 ? std::to_string(tally.catches) : "");
  bar.detail = label + "：" + Figures(tally);
  bar.label = std::move(label);
  return bar;
}

std::string Measure(bool byWeight) { return byWeight ? "（重量）" : "（条数）"; }

// How the dates of a culture are read back. A culture whose calendar is not the Gregorian one
// (th_TH's Buddhist years, fa_IR's Persian ones) formatted its own year, month and day: those are
// read with its own short date format and turned into the Gregorian day. Made on the thread that
// uses it (the ICU format inside is that thread's alone).
logbook::DateReader ReaderFor(const std::string& localeName) {
  const std::string pattern = ShortDatePattern(localeName);
  const std::string name = localeName.substr(0, localeName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return logbook::DateReader(pattern);
  const icu::Locale locale(name.c_str());
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  if (U_FAILURE(status) || calendar == nullptr ||
      std::strcmp(calendar->getType(), "gregorian") == 0) {
    return logbook::DateReader(pattern);
  }
  auto format = std::make_shared<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                        locale, status);
  if (U_FAILURE(status)) return logbook::DateReader(pattern);
  format->setTimeZone(*icu::TimeZone::getGMT());
  format->setLenient(false);
  auto gregorian = std::make_shared<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), status);
  if (U_FAILURE(status)) return logbook::DateReader(pattern);
  return logbook::DateReader(
      [format, gregorian](std::string_view text) -> std::optional<logbook::CalendarDay> {
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
        icu::ParsePosition position(0);
        const UDate when = format->parse(input, position);
        if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
          return std::nullopt;
        UErrorCode error = U_ZERO_ERROR;
        gregorian->setTime(when, error);
        const int year = gregorian->get(UCAL_EXTENDED_YEAR, error);
        const int month = gregorian->get(UCAL_MONTH, error) + 1;
        const int day = gregorian->get(UCAL_DATE, error);
        if (U_FAILURE(error)) return std::nullopt;
        return logbook::CalendarDay{year, month, day};
      });
}

}  // namespace

void StatsPanel::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void StatsPanel::WhenEnabled() {
  if (statusText != nullptr) statusText->Owner().SetShown(false);
  Refresh();
}

void StatsPanel::WhenDisabled() {
  again_ = false;
  job_.Cancel();
}

void StatsPanel::EachFrame() { job_.Poll(); }

void StatsPanel::Refresh() {
  Required(summaryText, "StatsPanel.summaryText");
  Required(charts, "StatsPanel.charts");
  if (path.empty())
    throw std::logic_error("the save directory is not known before the statistics are created");
  if (job_.Running()) {
    again_ = true;
    job_.Cancel();
    return;
  }
  again_ = false;
  const std::string file = path + "/FishRecord.ini";
  std::string locale = ProcessLocaleName();
  const auto over = [this] {
    if (!again_) return false;
    Refresh();
    return true;
  };
  BackgroundJob::Handlers handlers;
  handlers.progress = [this](double fraction) {
    summaryText->SetText("正在统计… " + std::to_string(static_cast<int>(fraction * 100)) + "%");
  };
  handlers.done = [this, over](std::any& result) {
    if (over()) return;
    stats_ = std::move(*std::any_cast<std::shared_ptr<logbook::SeasonStats>>(result));
    scope_ = 0;
    Show();
  };
  handlers.failed = [this, over](std::exception_ptr failure) {
    if (over()) return;
    ShowFailure(failure);
  };
  handlers.cancelled = [over] { (void)over(); };
  try {
    job_.Start(
        [file, locale = std::move(locale)](JobProgress& progress) -> std::any {
          const logbook::DateReader dates = ReaderFor(locale);
          return std::make_shared<logbook::SeasonStats>(
              logbook::ReadSeasonStats(file, dates, [&progress](double fraction) {
                progress.ThrowIfCancelled();
                progress.Report(fraction);
              }));
        },
        std::move(handlers));
  } catch (const std::exception&) {  // no thread could be made
    ShowFailure(std::current_exception());
  }
}

void StatsPanel::ShowFailure(std::exception_ptr failure) {
  std::string reason = "无法读写渔获记录";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    reason = LogFailureReason(error);
    host::ConsoleLog::Error(std::string("cannot read the statistics: ") + error.what());
  } catch (...) {
    host::ConsoleLog::Error("cannot read the statistics: an unknown failure");
  }
  stats_ = {};
  summaryText->SetText("读取渔获记录失败：" + reason);
  charts->SetShown(false);
}

void StatsPanel::PreviousScope() {
  if (scope_ > 0) --scope_;
  Show();
}

void StatsPanel::NextScope() {
  if (scope_ < stats_.years.size()) ++scope_;
  Show();
}

void StatsPanel::SetByWeight(bool weight) {
  byWeight_ = weight;
  Show();
}

void StatsPanel::Show() {
  host::TextLabel& summary = Required(summaryText, "StatsPanel.summaryText");
  host::SceneObject& chartCards = Required(charts, "StatsPanel.charts");
  const auto mark = [](host::SceneObject* toggle, bool on) {
    if (toggle != nullptr) toggle->EditProps([on](host::ViewProps& props) { props.checked = on; });
  };
  mark(byCatches, !byWeight_);
  mark(byWeight, byWeight_);
  if (scope_ > stats_.years.size()) scope_ = 0;
  const logbook::ScopeStats& scope = scope_ == 0 ? stats_.whole : stats_.years[scope_ - 1];
  Required(scopeText, "StatsPanel.scopeText")
      .SetText(scope_ == 0 ? "全部年份" : std::to_string(scope.year) + " 年");
  Required(previousButton, "StatsPanel.previousButton").SetShown(scope_ > 0);
  Required(nextButton, "StatsPanel.nextButton").SetShown(scope_ < stats_.years.size());

  const std::size_t catches = stats_.whole.total.catches;
  if (catches == 0) {
    summary.SetText("还没有渔获记录。记下几条之后，这里会按月份、季节和年份统计你的渔获。");
    chartCards.SetShown(false);
    return;
  }
  if (catches == 1) {
    const logbook::NameStat& only = stats_.whole.topNames.front();
    std::string text = "只有 1 条渔获：" + NameOf(only.name, kMaxNameCharacters);
    if (only.heaviest) text += "，" + logbook::FormatWeight(*only.heaviest) + "KG";
    if (!stats_.whole.bestDays.empty()) text += "，" + DayText(stats_.whole.bestDays.front().day);
    summary.SetText(text + "。多记几条之后，这里会显示图表。");
    chartCards.SetShown(false);
    return;
  }
  std::string text = (scope_ == 0 ? "全部年份：" : std::to_string(scope.year) + " 年：") +
                     Figures(scope.total) + "；钓鱼 " + std::to_string(scope.daysFished) + " 天。";
  if (scope_ == 0 && stats_.undated.catches > 0) {
    text += "日期不详：" + Figures(stats_.undated) + "（不计入月份、季节、日子和年份）。";
  }
  summary.SetText(text);
  chartCards.SetShown(true);

  std::array<host::ChartData, kCharts> data;
  host::ChartData& months = data[kMonths];
  months.title = "每月渔获" + Measure(byWeight_);
  months.unit = byWeight_ ? "KG" : "条";
  for (std::size_t m = 0; m < 12; ++m) {
    months.bars.push_back(Bar(std::to_string(m + 1) + "月", scope.months[m], byWeight_));
  }
  months.emptyText = byWeight_ ? "这段时间没有记录重量的渔获" : "这段时间没有能读出日期的渔获";

  host::ChartData& seasons = data[kSeasons];
  seasons.title = "每季渔获" + Measure(byWeight_);
  seasons.unit = months.unit;
  for (std::size_t s = 0; s < 4; ++s) {
    host::ChartBar bar = Bar(kSeasonNames[s], scope.seasons[s], byWeight_);
    bar.detail =
        std::string(kSeasonNames[s]) + "（" + kSeasonMonths[s] + "）：" + Figures(scope.seasons[s]);
    seasons.bars.push_back(std::move(bar));
  }
  seasons.emptyText = months.emptyText;

  host::ChartData& days = data[kDays];
  days.title = "最好的日子" + Measure(byWeight_);
  days.unit = months.unit;
  for (const logbook::DayTally& day : scope.bestDays) {
    days.bars.push_back(Bar(DayText(day.day), day.tally, byWeight_));
  }
  days.emptyText = months.emptyText;

  host::ChartData& weights = data[kWeights];
  weights.title = "重量分布（条数）";
  weights.unit = "条";
  weights.histogram = true;
  for (const logbook::WeightBin& bin : scope.weightBins) {
    host::ChartBar bar;
    bar.label = logbook::FormatWeight(bin.from) + "–" + logbook::FormatWeight(bin.to);
    bar.value = static_cast<double>(bin.catches);
    bar.valueText = bin.catches > 0 ? std::to_string(bin.catches) : "";
    bar.detail = bar.label + "KG：" + Count(bin.catches);
    weights.bars.push_back(std::move(bar));
  }
  weights.emptyText = "还没有记录重量的渔获";

  host::ChartData& names = data[kNames];
  names.title = "最常钓到的鱼（条数）";
  names.unit = "条";
  for (const logbook::NameStat& name : scope.topNames) {
    host::ChartBar bar;
    bar.label = NameOf(name.name, kMaxLabelCharacters);
    bar.value = static_cast<double>(name.catches);
    bar.valueText = std::to_string(name.catches);
    bar.detail =
        NameOf(name.name, kMaxNameCharacters) + "：" + Count(name.catches) +
        (name.heaviest ? "，最重 " + logbook::FormatWeight(*name.heaviest) + "KG" : "，未记录重量");
    names.bars.push_back(std::move(bar));
  }
  names.emptyText = "这段时间没有渔获";

  host::ChartData& years = data[kYears];
  years.title = "历年对比" + Measure(byWeight_);
  years.unit = months.unit;
  for (const logbook::ScopeStats& year : stats_.years) {
    years.bars.push_back(Bar(std::to_string(year.year), year.total, byWeight_));
  }
  years.emptyText = "没有能读出日期的渔获";

  for (std::size_t i = 0; i < kCharts; ++i) {
    Required(table[i], "StatsPanel.table").SetText(host::TableText(data[i]));
    Required(chart[i], "StatsPanel.chart").SetData(std::move(data[i]));
  }
}

void StatsPanel::Say(const std::string& text) {
  host::TextLabel& status = Required(statusText, "StatsPanel.statusText");
  status.SetText(text);
  status.Owner().SetShown(true);
}

void StatsPanel::SaveChart(ChartKind kind, bool svg) {
  if (kind >= kCharts) throw std::out_of_range("no such chart");
  const host::ChartData& data = Required(chart[kind], "StatsPanel.chart").Data();
  if (!host::ChartFile::Installed() || !host::FileChooser::Installed()) {
    Say("这里不能保存图表。");
    return;
  }
  const std::string suffix = svg ? ".svg" : ".png";
  const std::string file = host::FileChooser::Ask({host::FileChooser::Purpose::kSave, "保存图表",
                                                   kFileNames[kind] + suffix,
                                                   svg ? "SVG 图片 (*.svg)" : "PNG 图片 (*.png)"});
  if (file.empty()) {
    Say("没有保存图表。");
    return;
  }
  try {
    host::ChartFile::Request request;
    request.format = svg ? host::ChartFile::Format::kSvg : host::ChartFile::Format::kPng;
    logbook::WriteFileAtomically(file, host::ChartFile::Render(data, request));
  } catch (const std::exception& failure) {
    Say("保存图表失败：" + LogFailureReason(failure));
    throw;
  }
  Say("图表已保存到 " + file);
}

}  // namespace creel
