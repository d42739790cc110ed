// StatsPanel: the statistics ("统计", opened from the user panel "我的"). Each time the panel is
// shown it reads "FishRecord.ini" in one pass as a BackgroundJob off the window's thread
// (logbook::ReadSeasonStats, the dates read with the process culture's short date pattern, or
// with its own calendar when that is not the Gregorian one, as th_TH's and fa_IR's; a read
// that takes a moment says "正在统计…" and how far it is; hiding the panel cancels it) and fills,
// for the chosen scope (the whole log or one year): a summary line, and six charts, each with its
// figures as text under it (host::TableText): catches or weight per month, per season, the best
// days, the spread of the weights, the names caught most with each one's personal best, and the
// years side by side. The catches whose date cannot be read are counted apart ("日期不详") in the
// summary.
//
// The scope buttons step through the whole log and each year with a catch; the measure toggles
// say whether the month, season, day and year charts count catches or add up weight. An empty
// log, or one of a single catch, says so in the summary and hides the charts. A log that cannot
// be read says so in the summary (and the failure goes to the console log).
//
// Saving: SaveChart asks for a file (host::FileChooser), draws the chart into it as PNG or SVG
// (host::ChartFile) and writes it atomically (logbook::WriteFileAtomically); the status line
// says where it went, or why not.
//
// Ownership: the fields point into the scene (filled by the screen layout); the component keeps
// the statistics of the last read until the next; the job's worker reads the file with its own
// INI store. Threads: main thread only (the job's work runs on its worker).
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <string>

#include "host/chart.h"
#include "host/component.h"
#include "host/scene_object.h"
#include "host/text.h"
#include "host/widgets.h"
#include "logbook/season_stats.h"
#include "screens/background_job.h"

namespace creel {

class StatsPanel : public host::Component {
 public:
  enum ChartKind : std::size_t { kMonths, kSeasons, kDays, kWeights, kNames, kYears, kCharts };

  std::string path;                      // the save directory, set when the component is created
  host::TextLabel* scopeText = nullptr;  // "全部年份" or "2024 年"
  host::SceneObject* previousButton = nullptr;  // shown while there is a scope before
  host::SceneObject* nextButton = nullptr;      // shown while there is a scope after
  host::TextLabel* summaryText = nullptr;       // the totals, or the empty or failed state
  host::TextLabel* statusText = nullptr;   // where a chart was saved, or why not; hidden at first
  host::SceneObject* charts = nullptr;     // every chart's card; hidden without charts to show
  host::SceneObject* byCatches = nullptr;  // the measure toggles (checked: the one in force)
  host::SceneObject* byWeight = nullptr;
  std::array<host::Chart*, kCharts> chart{};
  std::array<host::TextLabel*, kCharts> table{};  // each chart's figures as text

  // Reads the log again (off the window's thread) and then shows the whole log.
  void Refresh();
  [[nodiscard]] bool Busy() const noexcept { return job_.Running(); }
  // For tests: waits until the read's work has ended (the next frame shows its outcome).
  void WaitForJob() { job_.WaitForWork(); }
  // The scope before or after the one shown (the whole log first, then each year).
  void PreviousScope();
  void NextScope();
  // The month, season, day and year charts count catches (false) or add up weight (true).
  void SetByWeight(bool weight);
  // Saves a chart as a PNG (svg false) or SVG file chosen by the person.
  void SaveChart(ChartKind kind, bool svg);

  [[nodiscard]] const logbook::SeasonStats& Stats() const noexcept { return stats_; }
  // 0: the whole log; i > 0: Stats().years[i - 1].
  [[nodiscard]] std::size_t Scope() const noexcept { return scope_; }

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void WhenDisabled() override;
  void EachFrame() override;

 private:
  void Show();
  void ShowFailure(std::exception_ptr failure);
  void Say(host::NamedText text);

  BackgroundJob job_;
  bool again_ = false;  // a refresh asked for while a read runs: read again once it has ended
  logbook::SeasonStats stats_;
  std::size_t scope_ = 0;
  bool byWeight_ = false;
};

}  // namespace creel
