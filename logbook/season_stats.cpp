#include "logbook/season_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "logbook/name_groups.h"
#include "logbook/personal_records.h"
#include "storage/ini/ini_parser.h"

namespace creel::logbook {
namespace {

constexpr int kLastYear = 9999;

// A day as one number that sorts as the days do.
std::int32_t DayKey(const CalendarDay& day) noexcept {
  return day.year * 512 + day.month * 32 + day.day;
}
CalendarDay DayOf(std::int32_t key) noexcept { return {key / 512, key / 32 % 16, key % 32}; }

// A catch of that weight (negative: none).
void Count(CatchTally& tally, double weight) noexcept {
  ++tally.catches;
  if (weight >= 0) {
    ++tally.weighed;
    tally.weight += weight;
  }
}

void Merge(CatchTally& into, const CatchTally& from) noexcept {
  into.catches += from.catches;
  into.weighed += from.weighed;
  into.weight += from.weight;
}

// The bin of a weight: weights are decimals, so one on an edge (0.3 / 0.1 = 2.9999...) is taken
// to lie on it.
std::size_t BinOf(double weight, double width) noexcept {
  return static_cast<std::size_t>(std::floor(weight / width + 1e-9));
}

// The bins' width: the smallest of 0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, ... that covers the heaviest
// catch in at most ScopeStats::kWeightBins bins.
double BinWidth(double heaviest) {
  constexpr std::array<double, 4> kSteps = {1, 2, 2.5, 5};
  for (int power = -1;; ++power) {
    const double scale = power < 0 ? 0.1 : std::pow(10.0, power);
    for (const double step : kSteps) {
      const double width = step * scale;
      if (BinOf(heaviest, width) < ScopeStats::kWeightBins) return width;
    }
  }
}

class Builder {
 public:
  explicit Builder(const DateReader& dates, std::size_t expected)
      : dates_(dates), groups_(expected), batch_(groups_) {
    entries_.reserve(expected);
    names_.reserve(expected);  // memory taken only as it is used
  }

  // The next catch in record order. The texts need to live only during the call.
  void Add(std::string_view name, std::string_view date, std::string_view weight) {
    const double kg = CatchKilograms(weight);  // kNone: none
    // Catches of one day usually follow each other: the last date read is read only once.
    if (date != lastDate_) {
      lastDate_.assign(date);
      const std::optional<CalendarDay> day = dates_.Read(date);
      lastKey_ = day ? DayKey(*day) : -1;
      lastDay_ = day ? &byDay_[lastKey_] : &undated_;
      if (lastKey_ >= 0) NoteYear(lastKey_ / 512);
    }
    Count(*lastDay_, kg);
    if (lastKey_ >= 0) {
      const auto year = static_cast<std::size_t>(lastKey_ / 512);
      ++perYear_[year];
      heaviestOf_[year] = std::max(heaviestOf_[year], kg);
    }
    heaviest_ = std::max(heaviest_, kg);
    entries_.push_back(Entry{kg, 0, lastKey_});
    if (batch_.Push(name)) NameTheBatch();
  }

  SeasonStats Finish();

 private:
  static constexpr double kNone = -1;  // no weight (weights are never negative)

  // A catch, at its place in record order.
  struct Entry {
    double weight;  // kNone: none
    std::uint32_t group;
    std::int32_t day;  // DayKey, or -1: undated
  };
  struct NameTally {
    std::uint32_t catches = 0;  // Finish refuses more entries than 2^32
    std::uint32_t first = 0;    // the place of its first catch
    double heaviest = kNone;
  };

  // Fills the weight bins of a scope from the entries at `positions`, whose heaviest weight is
  // `heaviest` (kNone: none weighed).
  template <class Positions>
  void FillBins(ScopeStats& scope, const Positions& positions, double heaviest) const;
  // Fills the names of a scope from the tallies of `groups` in names_.
  template <class Groups>
  void FillNames(ScopeStats& scope, const Groups& groups) const;
  // Fills the names of a year from the entries at `positions` (names_ is all zero before and
  // after).
  template <class Positions>
  void FillYearNames(ScopeStats& scope, const Positions& positions);

  // A dated catch of `year` comes next (at entries_.size()): the years' runs of catches follow.
  void NoteYear(std::int32_t year) {
    if (year == runYear_) return;
    if (runYear_ != 0) runs_[static_cast<std::size_t>(runYear_)].end = entries_.size();
    Run& run = runs_[static_cast<std::size_t>(year)];
    if (run.end != 0) yearsInRuns_ = false;  // the year had a run already
    run.begin = entries_.size();
    runYear_ = year;
  }

  // Gives the entries of the names in the batch their groups, and adds them up in the whole
  // log's tally of each name.
  void NameTheBatch() {
    const std::span<const std::uint32_t> groups = batch_.Resolve();
    std::size_t at = entries_.size() - groups.size();
    for (const std::uint32_t group : groups) {
      Entry& entry = entries_[at];
      entry.group = group;
      if (group == names_.size()) names_.push_back(NameTally{0, static_cast<std::uint32_t>(at)});
      NameTally& tally = names_[group];
      ++tally.catches;
      tally.heaviest = std::max(tally.heaviest, entry.weight);
      ++at;
    }
  }

  const DateReader& dates_;
  NameGroups groups_;
  NameBatch batch_;
  std::vector<Entry> entries_;
  std::string lastDate_;
  std::int32_t lastKey_ = -1;
  std::unordered_map<std::int32_t, CatchTally> byDay_;
  CatchTally undated_;
  CatchTally* lastDay_ = &undated_;  // the empty date is no day
  std::vector<std::uint32_t> perYear_ = std::vector<std::uint32_t>(kLastYear + 1, 0);
  std::vector<double> heaviestOf_ = std::vector<double>(kLastYear + 1, kNone);
  // Where each year's catches lie while every year's dated catches follow each other in record
  // order (undated ones may lie between them): [begin, end) of entries_.
  struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;  // 0: no run yet
  };
  std::vector<Run> runs_ = std::vector<Run>(kLastYear + 1);
  std::int32_t runYear_ = 0;  // the year of the run still open, 0: none
  bool yearsInRuns_ = true;
  double heaviest_ = kNone;
  // By group: the whole log's tallies, added up as the catches come; then reused, emptied, by
  // every year.
  std::vector<NameTally> names_;
  std::vector<std::uint32_t> touched_;  // the groups of names_ the year used
};

template <class Positions>
void Builder::FillBins(ScopeStats& scope, const Positions& positions, double heaviest) const {
  if (heaviest < 0) return;
  const double width = BinWidth(heaviest);
  scope.weightBins.resize(std::min(BinOf(heaviest, width) + 1, ScopeStats::kWeightBins));
  for (std::size_t i = 0; i < scope.weightBins.size(); ++i) {
    scope.weightBins[i].from = static_cast<double>(i) * width;
    scope.weightBins[i].to = static_cast<double>(i + 1) * width;
  }
  const std::size_t last = scope.weightBins.size() - 1;
  for (const std::uint32_t at : positions) {
    const double weight = entries_[at].weight;
    if (weight >= 0) ++scope.weightBins[std::min(BinOf(weight, width), last)].catches;
  }
}

template <class Groups>
void Builder::FillNames(ScopeStats& scope, const Groups& groups) const {
  // The names caught most: one pass keeping the best few in order.
  const auto before = [this](std::uint32_t a, std::uint32_t b) {
    if (names_[a].catches != names_[b].catches) return names_[a].catches > names_[b].catches;
    return names_[a].first < names_[b].first;
  };
  std::vector<std::uint32_t> top;
  for (const std::uint32_t group : groups) {
    if (top.size() == ScopeStats::kTopNames && !before(group, top.back())) continue;
    if (top.size() == ScopeStats::kTopNames) top.pop_back();
    top.insert(std::upper_bound(top.begin(), top.end(), group, before), group);
  }
  for (const std::uint32_t group : top) {
    const NameTally& tally = names_[group];
    scope.topNames.push_back(
        NameStat{std::string(groups_.Name(group)), tally.catches,
                 tally.heaviest < 0 ? std::nullopt : std::optional<double>(tally.heaviest)});
  }
}

template <class Positions>
void Builder::FillYearNames(ScopeStats& scope, const Positions& positions) {
  touched_.clear();
  for (const std::uint32_t at : positions) {
    const Entry& entry = entries_[at];
    NameTally& tally = names_[entry.group];
    if (tally.catches == 0) {
      touched_.push_back(entry.group);
      tally.first = at;  // positions come in record order
    }
    ++tally.catches;
    tally.heaviest = std::max(tally.heaviest, entry.weight);
  }
  FillNames(scope, touched_);
  for (const std::uint32_t group : touched_) names_[group] = NameTally{};
}

// 0, 1, 2, ... n - 1 without storing them.
struct Every {
  struct Iterator {
    std::uint32_t at;
    std::uint32_t operator*() const noexcept { return at; }
    Iterator& operator++() noexcept {
      ++at;
      return *this;
    }
    bool operator!=(const Iterator& other) const noexcept { return at != other.at; }
  };
  std::uint32_t size;
  [[nodiscard]] Iterator begin() const noexcept { return {0}; }
  [[nodiscard]] Iterator end() const noexcept { return {size}; }
};

// The places in [begin, end) of the dated entries, without storing them.
template <class Entries>
struct DatedInRange {
  struct Iterator {
    const Entries* entries;
    std::uint32_t at;
    std::uint32_t end;
    void Skip() noexcept {
      while (at != end && (*entries)[at].day < 0) ++at;
    }
    std::uint32_t operator*() const noexcept { return at; }
    Iterator& operator++() noexcept {
      ++at;
      Skip();
      return *this;
    }
    bool operator!=(const Iterator& other) const noexcept { return at != other.at; }
  };
  const Entries& entries;
  std::uint32_t from;
  std::uint32_t to;
  [[nodiscard]] Iterator begin() const noexcept {
    Iterator it{&entries, from, to};
    it.Skip();
    return it;
  }
  [[nodiscard]] Iterator end() const noexcept { return {&entries, to, to}; }
};

std::vector<DayTally> BestDays(std::vector<DayTally> days) {
  const auto better = [](const DayTally& a, const DayTally& b) {
    if (a.tally.catches != b.tally.catches) return a.tally.catches > b.tally.catches;
    if (a.tally.weight != b.tally.weight) return a.tally.weight > b.tally.weight;
    return a.day < b.day;
  };
  const std::size_t keep = std::min(ScopeStats::kBestDays, days.size());
  std::partial_sort(days.begin(), days.begin() + static_cast<std::ptrdiff_t>(keep), days.end(),
                    better);
  days.resize(keep);
  return days;
}

SeasonStats Builder::Finish() {
  NameTheBatch();
  SeasonStats stats;
  if (entries_.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("the catch log holds more records than the statistics can count");
  }
  stats.undated = undated_;
  stats.whole.total = undated_;
  std::vector<DayTally> days;
  days.reserve(byDay_.size());
  for (const auto& [key, tally] : byDay_) days.push_back(DayTally{DayOf(key), tally});
  std::sort(days.begin(), days.end(),
            [](const DayTally& a, const DayTally& b) { return a.day < b.day; });

  // The years, each with its months, seasons and days.
  std::vector<std::uint32_t> yearIndex(kLastYear + 1, 0);
  for (std::size_t begin = 0; begin < days.size();) {
    const int year = days[begin].day.year;
    std::size_t end = begin;
    while (end < days.size() && days[end].day.year == year) ++end;
    ScopeStats scope;
    scope.year = year;
    scope.daysFished = end - begin;
    for (std::size_t i = begin; i < end; ++i) {
      const DayTally& day = days[i];
      const auto month = static_cast<std::size_t>(day.day.month - 1);
      const auto season = static_cast<std::size_t>(SeasonOf(day.day.month));
      Merge(scope.total, day.tally);
      Merge(scope.months[month], day.tally);
      Merge(scope.seasons[season], day.tally);
      Merge(stats.whole.total, day.tally);
      Merge(stats.whole.months[month], day.tally);
      Merge(stats.whole.seasons[season], day.tally);
    }
    scope.bestDays =
        BestDays(std::vector<DayTally>(days.begin() + static_cast<std::ptrdiff_t>(begin),
                                       days.begin() + static_cast<std::ptrdiff_t>(end)));
    yearIndex[static_cast<std::size_t>(year)] = static_cast<std::uint32_t>(stats.years.size());
    stats.years.push_back(std::move(scope));
    begin = end;
  }
  stats.whole.daysFished = days.size();
  stats.whole.bestDays = BestDays(std::move(days));

  // The names and weights: of the whole log, then of each year (its catches taken from its run,
  // or else gathered in record order by a counting sort on the year).
  const Every every{static_cast<std::uint32_t>(entries_.size())};
  FillBins(stats.whole, every, heaviest_);
  FillNames(stats.whole, Every{static_cast<std::uint32_t>(names_.size())});
  if (stats.years.empty()) return stats;
  std::fill(names_.begin(), names_.end(), NameTally{});
  if (runYear_ != 0) runs_[static_cast<std::size_t>(runYear_)].end = entries_.size();
  if (yearsInRuns_) {
    for (ScopeStats& scope : stats.years) {
      const Run& run = runs_[static_cast<std::size_t>(scope.year)];
      const DatedInRange<std::vector<Entry>> positions{
          entries_, static_cast<std::uint32_t>(run.begin), static_cast<std::uint32_t>(run.end)};
      FillBins(scope, positions, heaviestOf_[static_cast<std::size_t>(scope.year)]);
      FillYearNames(scope, positions);
    }
    return stats;
  }
  std::vector<std::uint32_t> starts(stats.years.size() + 1, 0);
  for (std::size_t i = 0; i < stats.years.size(); ++i) {
    starts[i + 1] = starts[i] + perYear_[static_cast<std::size_t>(stats.years[i].year)];
  }
  std::vector<std::uint32_t> order(starts.back());
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (std::uint32_t at = 0; at < entries_.size(); ++at) {
    if (entries_[at].day < 0) continue;
    order[next[yearIndex[static_cast<std::size_t>(entries_[at].day / 512)]]++] = at;
  }
  for (std::size_t i = 0; i < stats.years.size(); ++i) {
    const std::span<const std::uint32_t> positions(order.data() + starts[i],
                                                   starts[i + 1] - starts[i]);
    FillBins(stats.years[i], positions, heaviestOf_[static_cast<std::size_t>(stats.years[i].year)]);
    FillYearNames(stats.years[i], positions);
  }
  return stats;
}

}  // namespace

Season SeasonOf(int month) noexcept {
  if (month >= 3 && month <= 5) return Season::kSpring;
  if (month >= 6 && month <= 8) return Season::kSummer;
  if (month >= 9 && month <= 11) return Season::kAutumn;
  return Season::kWinter;
}

const ScopeStats* SeasonStats::Year(int year) const noexcept {
  const auto found = std::lower_bound(years.begin(), years.end(), year,
                                      [](const ScopeStats& s, int y) { return s.year < y; });
  return found != years.end() && found->year == year ? &*found : nullptr;
}

SeasonStats ComputeSeasonStats(const CatchLog& log, const DateReader& dates) {
  Builder builder(dates, log.size());
  for (const Catch& entry : log) builder.Add(entry.name, entry.date, entry.weight);
  return builder.Finish();
}

namespace {

constexpr std::size_t kProgressEvery = 1 << 15;

// About how many records the log holds, for the room made at once: the highest record number,
// but never more sections than the file's bytes could hold.
std::size_t ExpectedRecords(const INIParser& ini, const std::string& file) {
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(file, error);
  const std::uint64_t highest = ini.HighestSectionNumber(
      "record", static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
  constexpr std::uint64_t kSmallestSection = 10;  // "[record1]" and its line break
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(highest, error ? 0 : bytes / kSmallestSection + 1));
}

// The statistics of a log whose records come in ascending record number in the file (as the
// log is written): one walk over the sections. None when they do not, found part-way.
std::optional<SeasonStats> ReadInFileOrder(const INIParser& ini, const DateReader& dates,
                                           std::size_t expected,
                                           const std::function<void(double)>& progress) {
  static constexpr std::array<std::string_view, 3> kKeys = {"Name", "Date", "Weight"};
  Builder builder(dates, expected);
  std::int32_t last = 0;
  std::size_t done = 0;
  bool inOrder = true;
  ini.ForEachSectionValues(kKeys, [&](std::string_view section, INIParser::SectionValues values) {
    const std::int32_t number = RecordNumberOf(section);
    if (number == 0) return true;
    if (number <= last) {
      inOrder = false;
      return false;
    }
    last = number;
    if (progress && done % kProgressEvery == 0) {
      progress(std::min(1.0, static_cast<double>(done) /
                                 static_cast<double>(std::max<std::size_t>(expected, 1))));
    }
    ++done;
    builder.Add(values[0].value_or(std::string_view()), values[1].value_or(std::string_view()),
                values[2].value_or(std::string_view()));
    return true;
  });
  if (!inOrder) return std::nullopt;
  return builder.Finish();
}

// The statistics of any log: its record numbers sorted, then each record read by its name.
// `progress` never goes below `reported`, what an earlier read reported.
SeasonStats ReadByNumber(INIParser& ini, const DateReader& dates,
                         const std::function<void(double)>& progress, double reported) {
  // A record's section name is "record" + its number, so the numbers alone are kept.
  std::vector<std::int32_t> numbers;
  ini.ForEachSectionName([&numbers](std::string_view section) {
    if (const std::int32_t number = RecordNumberOf(section); number != 0) numbers.push_back(number);
  });
  std::sort(numbers.begin(), numbers.end());
  Builder builder(dates, numbers.size());
  std::string section = "record";
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    if (progress && at % kProgressEvery == 0) {
      progress(std::max(reported, static_cast<double>(at) / static_cast<double>(numbers.size())));
    }
    section.resize(6);
    section += std::to_string(numbers[at]);
    builder.Add(ini.ReadValue(section, "Name", ""), ini.ReadValue(section, "Date", ""),
                ini.ReadValue(section, "Weight", ""));
  }
  return builder.Finish();
}

}  // namespace

SeasonStats ReadSeasonStats(const std::string& file, const DateReader& dates,
                            const std::function<void(double)>& progress) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (error || status.type() == std::filesystem::file_type::not_found)
    return Builder(dates, 0).Finish();
  INIParser ini;
  ini.Open(file);
  double reported = 0;
  const std::function<void(double)> noting = [&](double fraction) {
    reported = fraction;
    progress(fraction);
  };
  std::optional<SeasonStats> stats = ReadInFileOrder(
      ini, dates, ExpectedRecords(ini, file), progress ? noting : std::function<void(double)>());
  if (!stats) stats = ReadByNumber(ini, dates, progress, reported);
  ini.Close();  // nothing was written: closing writes nothing
  return std::move(*stats);
}

}  // namespace creel::logbook
