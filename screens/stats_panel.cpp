/*
 * Turns the saved catch log into a summary sentence and a set of charts, for the whole log or one
 * year, by count or by weight. Refresh reads FishRecord.ini in a background job that EachFrame
 * polls; its done handler moves the result into stats_ and calls Show, which builds the texts and
 * chart data from stats_, scope_ and byWeight_. Changing the scope or the measure only calls Show
 * again, without reading the file. A failed read empties stats_ and hides the charts. SaveChart
 * renders what a chart currently holds to a file the user picks.
 */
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

// Indexed with the same number as the scope's seasons, so spring must stay first; kSeasonMonths
// follows the same order.
constexpr std::array<const char*, 4> kSeasonNames = {host::Tr("春季"), host::Tr("夏季"),
                                                     host::Tr("秋季"), host::Tr("冬季")};
constexpr std::array<const char*, 4> kSeasonMonths = {host::Tr("3–5 月"), host::Tr("6–8 月"),
                                                      host::Tr("9–11 月"), host::Tr("12、1、2 月")};
constexpr std::array<const char*, 12> kMonthNames = {
    host::Tr("1月"), host::Tr("2月"),  host::Tr("3月"),  host::Tr("4月"),
    host::Tr("5月"), host::Tr("6月"),  host::Tr("7月"),  host::Tr("8月"),
    host::Tr("9月"), host::Tr("10月"), host::Tr("11月"), host::Tr("12月")};
// Indexed by ChartKind, so the order here must match that enum.
constexpr std::array<const char*, StatsPanel::kCharts> kFileNames = {
    "creel-months", "creel-seasons", "creel-days", "creel-weights", "creel-names", "creel-years"};

// A fixed text marked where it is written, named whole.

host::NamedText Count(std::size_t catches) {
  return host::TrCount("%n 条", static_cast<int>(catches));
}

std::string Weight(double kg) { return logbook::FormatWeight(kg); }
// A weight inside a text, written the reader's way.
host::TextArg Kg(double kg) { return host::Number(Weight(kg)); }

// "12 条，共 25.5KG" (or "，未记录重量" when none of them has a weight).
host::NamedText Figures(const logbook::CatchTally& tally) {
  // With 12 catches, 9 of them weighed and 25.5 in all, text grows in steps: "12 条", then "12 条，共
  // 25.5KG", then "12 条，共 25.5KG（9 条有重量）". The last step is skipped when all are weighed.
  host::NamedText text = Count(tally.catches);
  if (tally.catches == 0) return text;
  if (tally.weighed == 0) return host::TrArgs("%1，未记录重量", {std::move(text)});
  text = host::TrArgs("%1，共 %2KG", {std::move(text), Kg(tally.weight)});
  if (tally.weighed < tally.catches) {
    text = host::TrCount("%1（%n 条有重量）", static_cast<int>(tally.weighed), {std::move(text)});
  }
  return text;
}

// An empty name becomes a fixed placeholder, so a bar or sentence is not left without a name;
// other names are cut to the given number of characters.
host::TextArg NameOf(const std::string& name, std::size_t characters) {
  if (name.empty()) return host::Named(host::Tr("（没有鱼名）"));
  return host::CutText(name, characters);
}

// Uses the process locale, the same one Refresh hands to ReaderFor, so days are shown in the form
// they are read in.
std::string DayText(const logbook::CalendarDay& day) {
  return FormatShortDate(ProcessLocaleName(), day.year, day.month, day.day);
}

// The value alone follows the measure; the detail gives Figures, with both count and weight. A
// zero count, or a weight total with nothing weighed, gets an empty value text instead of a 0.
host::ChartBar Bar(host::TextArg label, const logbook::CatchTally& tally, bool byWeight) {
  host::ChartBar bar;
  bar.value = byWeight ? tally.weight : static_cast<double>(tally.catches);
  bar.valueText = byWeight ? (tally.weighed > 0 ? Weight(tally.weight) : "")
                           : (tally.catches > 0 ? std::to_string(tally.catches) : "");
  // label is copied into the detail here and moved away on the next line, so the two cannot be
  // swapped.
  bar.SetDetail(host::TrArgs("%1：%2", {label, Figures(tally)}));
  bar.SetLabel(std::move(label));
  return bar;
}

host::NamedText Measure(bool byWeight) {
  return host::Named(byWeight ? host::Tr("（重量）") : host::Tr("（条数）"));
}

host::NamedText Unit(bool byWeight) {
  return host::Named(byWeight ? host::Tr("KG") : host::Tr("条"));
}

// How the dates of a culture are read back. A culture whose calendar is not the Gregorian one
// (th_TH's Buddhist years, fa_IR's Persian ones) formatted its own year, month and day: those are
// read with its own short date format and turned into the Gregorian day. Made on the thread that
// uses it (the ICU format inside is that thread's alone).
logbook::DateReader ReaderFor(const std::string& localeName) {
  const std::string pattern = ShortDatePattern(localeName);
  // The same cut that ShortDatePattern makes, so the calendar and the pattern belong to the same
  // locale: "th_TH.UTF-8" becomes "th_TH".
  const std::string name = localeName.substr(0, localeName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return logbook::DateReader(pattern);
  const icu::Locale locale(name.c_str());
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  // A Gregorian calendar needs no conversion, and an ICU failure here or below falls back to
  // reading by the pattern alone.
  if (U_FAILURE(status) || calendar == nullptr ||
      std::strcmp(calendar->getType(), "gregorian") == 0) {
    return logbook::DateReader(pattern);
  }
  // Shared pointers let the lambda below be copied, each copy using the same two ICU objects.
  auto format = std::make_shared<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                        locale, status);
  if (U_FAILURE(status)) return logbook::DateReader(pattern);
  // Both the format and gregorian use GMT, so turning the parsed moment into a day cannot move it
  // across midnight.
  format->setTimeZone(*icu::TimeZone::getGMT());
  // Makes ICU refuse out-of-range fields instead of rolling them over into another date.
  format->setLenient(false);
  auto gregorian = std::make_shared<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), status);
  if (U_FAILURE(status)) return logbook::DateReader(pattern);
  return logbook::DateReader(
      [format, gregorian](std::string_view text) -> std::optional<logbook::CalendarDay> {
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
        icu::ParsePosition position(0);
        const UDate when = format->parse(input, position);
        // ICU leaves the error index at -1 on success. The length check also refuses text with
        // anything left after the date.
        if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
          return std::nullopt;
        UErrorCode error = U_ZERO_ERROR;
        // Reads the same moment in the Gregorian calendar: a Thai Buddhist year 2567 comes back as
        // 2024. ICU calls do nothing once error holds a failure, so the one check below covers all
        // four.
        gregorian->setTime(when, error);
        const int year = gregorian->get(UCAL_EXTENDED_YEAR, error);
        // ICU counts months from 0, so March arrives as 2 and is returned as 3.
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
  // Cleared before the cancel, so the cancelled handler finds no refresh waiting and does not
  // start a new read on a disabled panel.
  again_ = false;
  job_.Cancel();
}

void StatsPanel::EachFrame() { job_.Poll(); }

// Runs one read at a time. A call during a read only sets again_ and cancels; whichever handler
// then ends that read calls over, which starts a fresh one and drops the old result. The widgets
// are checked up front because the handlers and ShowFailure use them without a check.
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
  // Read here, before the job starts, so the job works from its own copy and not from the
  // environment.
  std::string locale = ProcessLocaleName();
  const auto over = [this] {
    if (!again_) return false;
    Refresh();
    return true;
  };
  BackgroundJob::Handlers handlers;
  handlers.progress = [this](double fraction) {
    summaryText->SetText(
        host::TrArgs("正在统计… %1%", {std::to_string(static_cast<int>(fraction * 100))}));
  };
  handlers.done = [this, over](std::any& result) {
    if (over()) return;
    // any_cast copies only the shared_ptr; the statistics it points to are moved out, so the job's
    // result is spent afterwards.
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
                // A cancel ends the read here, by an exception that leaves ReadSeasonStats through
                // this callback.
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
  const std::string reason = LogFailureReason(failure, "cannot read the statistics");
  stats_ = {};
  summaryText->SetText(host::TrArgs("读取渔获记录失败：%1", {host::Named(reason.c_str())}));
  charts->SetShown(false);
}

void StatsPanel::PreviousScope() {
  if (scope_ > 0) --scope_;
  Show();
}

void StatsPanel::NextScope() {
  // scope_ 0 is the whole log and scope_ n is years[n - 1], so with 3 years it runs from 0 to 3.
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
  // stats_ can shrink under a kept scope_: ShowFailure empties years while scope_ may still be 2,
  // so this must come before the index below.
  if (scope_ > stats_.years.size()) scope_ = 0;
  const logbook::ScopeStats& scope = scope_ == 0 ? stats_.whole : stats_.years[scope_ - 1];
  host::TextLabel& scopeLabel = Required(scopeText, "StatsPanel.scopeText");
  if (scope_ == 0) {
    scopeLabel.SetText(host::Named(host::Tr("全部年份")));
  } else {
    scopeLabel.SetText(host::TrArgs("%1 年", {std::to_string(scope.year)}));
  }
  Required(previousButton, "StatsPanel.previousButton").SetShown(scope_ > 0);
  Required(nextButton, "StatsPanel.nextButton").SetShown(scope_ < stats_.years.size());

  // Taken from the whole log, not the chosen scope: a year with one catch still gets its charts
  // when the log has more.
  const std::size_t catches = stats_.whole.total.catches;
  if (catches == 0) {
    summary.SetText(host::Named(
        host::Tr("还没有渔获记录。记下几条之后，这里会按月份、季节和年份统计你的渔获。")));
    chartCards.SetShown(false);
    return;
  }
  if (catches == 1) {
    const logbook::NameStat& only = stats_.whole.topNames.front();
    host::NamedText text =
        host::TrArgs("只有 1 条渔获：%1", {NameOf(only.name, kMaxNameCharacters)});
    if (only.heaviest) text = host::TrArgs("%1，%2KG", {std::move(text), Kg(*only.heaviest)});
    if (!stats_.whole.bestDays.empty()) {
      text = host::TrArgs("%1，%2", {std::move(text), DayText(stats_.whole.bestDays.front().day)});
    }
    summary.SetText(host::TrArgs("%1。多记几条之后，这里会显示图表。", {std::move(text)}));
    chartCards.SetShown(false);
    return;
  }
  host::NamedText text =
      scope_ == 0 ? host::TrArgs("全部年份：%1", {Figures(scope.total)})
                  : host::TrArgs("%1 年：%2", {std::to_string(scope.year), Figures(scope.total)});
  text = host::TrCount("%1；钓鱼 %n 天。", static_cast<int>(scope.daysFished), {std::move(text)});
  // Only the whole log mentions undated catches, since they belong to no year.
  if (scope_ == 0 && stats_.undated.catches > 0) {
    text = host::TrArgs("%1日期不详：%2（不计入月份、季节、日子和年份）。",
                        {std::move(text), Figures(stats_.undated)});
  }
  summary.SetText(std::move(text));
  chartCards.SetShown(true);

  const host::NamedText noDates = byWeight_ ? host::Named(host::Tr("这段时间没有记录重量的渔获"))
                                            : host::Named(host::Tr("这段时间没有能读出日期的渔获"));
  std::array<host::ChartData, kCharts> data;
  host::ChartData& months = data[kMonths];
  months.SetTitle(host::TrArgs("每月渔获%1", {Measure(byWeight_)}));
  months.SetUnit(Unit(byWeight_));
  for (std::size_t m = 0; m < 12; ++m) {
    months.bars.push_back(Bar(host::Named(kMonthNames[m]), scope.months[m], byWeight_));
  }
  months.SetEmptyText(noDates);

  host::ChartData& seasons = data[kSeasons];
  seasons.SetTitle(host::TrArgs("每季渔获%1", {Measure(byWeight_)}));
  seasons.SetUnit(Unit(byWeight_));
  for (std::size_t s = 0; s < 4; ++s) {
    host::ChartBar bar = Bar(host::Named(kSeasonNames[s]), scope.seasons[s], byWeight_);
    // Replaces the detail Bar has set, to add the months the season covers.
    bar.SetDetail(host::TrArgs(
        "%1（%2）：%3",
        {host::Named(kSeasonNames[s]), host::Named(kSeasonMonths[s]), Figures(scope.seasons[s])}));
    seasons.bars.push_back(std::move(bar));
  }
  seasons.SetEmptyText(noDates);

  host::ChartData& days = data[kDays];
  days.SetTitle(host::TrArgs("最好的日子%1", {Measure(byWeight_)}));
  days.SetUnit(Unit(byWeight_));
  for (const logbook::DayTally& day : scope.bestDays) {
    days.bars.push_back(Bar(DayText(day.day), day.tally, byWeight_));
  }
  days.SetEmptyText(noDates);

  host::ChartData& weights = data[kWeights];
  // Weights and names are counted in catches whatever byWeight_ says, hence Unit(false).
  weights.SetTitle(host::Named(host::Tr("重量分布（条数）")));
  weights.SetUnit(Unit(false));
  weights.histogram = true;
  for (const logbook::WeightBin& bin : scope.weightBins) {
    host::ChartBar bar;
    bar.label = Weight(bin.from) + "–" + Weight(bin.to);
    bar.value = static_cast<double>(bin.catches);
    bar.valueText = bin.catches > 0 ? std::to_string(bin.catches) : "";
    bar.SetDetail(host::TrArgs("%1KG：%2", {bar.label, Count(bin.catches)}));
    weights.bars.push_back(std::move(bar));
  }
  weights.SetEmptyText(host::Named(host::Tr("还没有记录重量的渔获")));

  host::ChartData& names = data[kNames];
  names.SetTitle(host::Named(host::Tr("最常钓到的鱼（条数）")));
  names.SetUnit(Unit(false));
  for (const logbook::NameStat& name : scope.topNames) {
    host::ChartBar bar;
    // The bar's label is cut at 8 characters, while the detail below allows 40.
    bar.SetLabel(NameOf(name.name, kMaxLabelCharacters));
    bar.value = static_cast<double>(name.catches);
    bar.valueText = std::to_string(name.catches);
    const host::TextArg whole = NameOf(name.name, kMaxNameCharacters);
    bar.SetDetail(name.heaviest ? host::TrArgs("%1：%2，最重 %3KG",
                                               {whole, Count(name.catches), Kg(*name.heaviest)})
                                : host::TrArgs("%1：%2，未记录重量", {whole, Count(name.catches)}));
    names.bars.push_back(std::move(bar));
  }
  names.SetEmptyText(host::Named(host::Tr("这段时间没有渔获")));

  host::ChartData& years = data[kYears];
  years.SetTitle(host::TrArgs("历年对比%1", {Measure(byWeight_)}));
  years.SetUnit(Unit(byWeight_));
  for (const logbook::ScopeStats& year : stats_.years) {
    years.bars.push_back(Bar(std::to_string(year.year), year.total, byWeight_));
  }
  years.SetEmptyText(host::Named(host::Tr("没有能读出日期的渔获")));

  for (std::size_t i = 0; i < kCharts; ++i) {
    // The table text is taken from data[i] first, because the next line moves data[i] into the
    // chart.
    Required(table[i], "StatsPanel.table").SetText(host::TableName(data[i]));
    Required(chart[i], "StatsPanel.chart").SetData(std::move(data[i]));
  }
}

void StatsPanel::Say(host::NamedText text) {
  host::TextLabel& status = Required(statusText, "StatsPanel.statusText");
  status.SetText(std::move(text));
  status.Owner().SetShown(true);
}

void StatsPanel::SaveChart(ChartKind kind, bool svg) {
  if (kind >= kCharts) throw std::out_of_range("no such chart");
  const host::ChartData& data = Required(chart[kind], "StatsPanel.chart").Data();
  if (!host::ChartFile::Installed() || !host::FileChooser::Installed()) {
    Say(host::Named(host::Tr("这里不能保存图表。")));
    return;
  }
  const std::string suffix = svg ? ".svg" : ".png";
  const std::string file = host::FileChooser::Ask(
      {host::FileChooser::Purpose::kSave, host::Tr("保存图表"), kFileNames[kind] + suffix,
       svg ? host::Tr("SVG 图片 (*.svg)") : host::Tr("PNG 图片 (*.png)")});
  if (file.empty()) {
    Say(host::Named(host::Tr("没有保存图表。")));
    return;
  }
  try {
    host::ChartFile::Request request;
    request.format = svg ? host::ChartFile::Format::kSvg : host::ChartFile::Format::kPng;
    logbook::WriteFileAtomically(file, host::ChartFile::Render(data, request));
  } catch (const std::exception& failure) {
    // The reason is shown in the panel and the exception still goes on to the caller.
    const std::string reason = LogFailureReason(failure);
    Say(host::TrArgs("保存图表失败：%1", {host::Named(reason.c_str())}));
    throw;
  }
  Say(host::TrArgs("图表已保存到 %1", {file}));
}

}  // namespace creel
