// Season statistics: what a catch log adds up to per month, per season, per day fished and per
// year, the spread of the weights and the names caught most, for the whole log and for each year
// on its own.
//
// A catch's day is its "Date" read by a DateReader (logbook/catch_dates.h); a catch whose date
// no form reads is counted apart ("undated"): in the whole log's totals, names and weights, in
// no month, season, day or year. Its weight is CatchWeight (logbook/personal_records.h): an
// unreadable or negative one counts the catch but adds no weight. Names are grouped as the
// history's search compares them (logbook/name_groups.h).
//
// The seasons are the months of one calendar year: spring March-May, summer June-August, autumn
// September-November, winter December, January and February (of the same year).
//
// The weight spread: bins of one width from 0 up to the heaviest catch, the width the smallest of
// 0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, ... kg that needs at most kWeightBins bins; a
// weight on a bin's edge falls in the bin above it, the heaviest in the last bin.
//
// Cost: one pass over the records (a few hash look-ups per catch, the same whatever the number of
// distinct names or days), then work that grows with the distinct days and names.
//
// Ownership: plain values. Threads: any; ReadSeasonStats one call per file at a time (as
// ReadCatchLog).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/catch_dates.h"
#include "logbook/catch_log.h"

namespace creel::logbook {

struct CatchTally {
  std::size_t catches = 0;
  std::size_t weighed = 0;  // catches with a weight
  double weight = 0;        // their sum

  friend bool operator==(const CatchTally&, const CatchTally&) = default;
};

struct DayTally {
  CalendarDay day;
  CatchTally tally;
};

struct NameStat {
  std::string name;  // the first spelling of the name, trimmed
  std::size_t catches = 0;
  std::optional<double> heaviest;  // the personal best; none without a weighed catch
};

struct WeightBin {
  double from = 0;  // kg, inclusive
  double to = 0;    // kg, exclusive (the last bin: inclusive)
  std::size_t catches = 0;
};

enum class Season : std::uint8_t { kSpring, kSummer, kAutumn, kWinter };
[[nodiscard]] Season SeasonOf(int month) noexcept;

// The figures of the whole log or of one year.
struct ScopeStats {
  static constexpr std::size_t kBestDays = 10;
  static constexpr std::size_t kTopNames = 10;
  static constexpr std::size_t kWeightBins = 12;

  int year = 0;  // 0: the whole log
  CatchTally total;
  std::array<CatchTally, 12> months{};  // January first (the whole log: every year's January ...)
  std::array<CatchTally, 4> seasons{};  // in Season's order
  std::size_t daysFished = 0;           // days with at least one catch
  // At most kBestDays: the most catches first, then the greater weight, then the earlier day.
  std::vector<DayTally> bestDays;
  std::vector<WeightBin> weightBins;  // empty without a weighed catch
  // At most kTopNames: the most catches first, then the earlier first catch.
  std::vector<NameStat> topNames;
};

struct SeasonStats {
  ScopeStats whole;
  std::vector<ScopeStats> years;  // every year with a catch, the earliest first
  CatchTally undated;             // the catches whose date no form reads

  // The figures of one year, or nullptr when it has no catch.
  [[nodiscard]] const ScopeStats* Year(int year) const noexcept;
};

// The statistics of a log in ascending record number (as ReadCatchLog gives it); ties between
// names go to the one caught first.
[[nodiscard]] SeasonStats ComputeSeasonStats(const CatchLog& log, const DateReader& dates);

// The statistics of the log file at `file`, read in one pass through the INI store without
// keeping the records (in record number order whatever the order of the sections). A missing file
// is an empty log. The store's failures are thrown as they come (as ReadCatchLog). `progress`,
// when given, is called with the share of the records read so far (0 to 1) every few ten
// thousand records; what it throws ends the read and reaches the caller.
[[nodiscard]] SeasonStats ReadSeasonStats(const std::string& file, const DateReader& dates,
                                          const std::function<void(double)>& progress = {});

}  // namespace creel::logbook
