// The season statistics and the personal records of a catch log of 1,000,000 records, each in
// rounds beside the baseline: the INI store opening the file and reading the three values of
// every record (what any whole-log figure must at least do). The sides take turns (A B C, B C A,
// C A B, ...) so that drift in the machine's load falls on all alike; the counters are the
// medians of each side and of the per-round ratios to the baseline.
//
// Two logs: "few names" (40 names, the dates of three years) and "distinct names" (every record
// a name of its own, as a log whose names never repeat: the worst case of the grouping). The
// records side is the personal records as the user panel reads them (ReadPersonalRecords: one pass
// over the file); the stats side reads the file in one pass (ReadSeasonStats).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/rounds.h"
#include "logbook/catch_dates.h"
#include "logbook/catch_log.h"
#include "logbook/personal_records.h"
#include "logbook/season_stats.h"
#include "storage/ini/ini_parser.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRecords = 1'000'000;

struct LogFile {
  explicit LogFile(bool distinct) {
    file = (folder.Path() / "FishRecord.ini").string();
    std::string text = "\n[rawdata]\ncount=" + std::to_string(kRecords) + "\n";
    text.reserve(64U * kRecords);
    std::mt19937 random(42);
    for (int i = 1; i <= kRecords; ++i) {
      // About 300 catches a day over three years, in order.
      const int day = i / 300;
      const int year = 2024 + day / 365;
      const int month = 1 + day % 365 / 31 % 12;
      const int date = 1 + day % 28;
      const std::string name =
          distinct ? "fish " + std::to_string(random()) : "fish " + std::to_string(random() % 40);
      text += "\n[record" + std::to_string(i) + "]\nName=" + name +
              "\nDate=" + std::to_string(year) + "/" + std::to_string(month) + "/" +
              std::to_string(date) + "\nWeight=" + std::to_string(random() % 20) + "." +
              std::to_string(random() % 10) + "\n";
    }
    std::ofstream(file, std::ios::binary) << text;
  }
  creel::testing::TempDir folder{"creel-stats-bench"};  // removed with everything in it
  std::string file;
};

template <class F>
double Seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double OpenAndReadEveryValue(const std::string& file) {
  return Seconds([&] {
    creel::INIParser ini;
    ini.Open(file);
    std::size_t bytes = 0;
    std::string section = "record";
    for (int i = 1; i <= kRecords; ++i) {
      section.resize(6);
      section += std::to_string(i);
      bytes += ini.ReadValue(section, "Name", "").size() +
               ini.ReadValue(section, "Date", "").size() +
               ini.ReadValue(section, "Weight", "").size();
    }
    ini.Close();
    benchmark::DoNotOptimize(bytes);
    if (bytes == 0) throw std::runtime_error("nothing was read");
  });
}

double PersonalRecords(const std::string& file) {
  return Seconds([&] {
    const creel::logbook::PersonalRecords records = creel::logbook::ReadPersonalRecords(file);
    if (records.catches != kRecords) throw std::runtime_error("records missing");
    benchmark::DoNotOptimize(records.topNames);
  });
}

double SeasonStats(const std::string& file) {
  return Seconds([&] {
    const creel::logbook::DateReader dates("y/M/d");
    const creel::logbook::SeasonStats stats = creel::logbook::ReadSeasonStats(file, dates);
    if (stats.whole.total.catches != kRecords || stats.undated.catches != 0)
      throw std::runtime_error("catches missing or undated");
    benchmark::DoNotOptimize(stats.years);
  });
}

using creel::bench::InRotation;
using creel::bench::Median;

void Rounds(benchmark::State& state, bool distinct) {
  const int rounds = static_cast<int>(state.range(0));
  const LogFile log(distinct);
  std::vector<double> base;
  std::vector<double> records;
  std::vector<double> stats;
  std::vector<double> recordRatios;
  std::vector<double> statsRatios;
  try {
    for (auto _ : state) {
      double total = 0;
      for (int r = 0; r < rounds; ++r) {
        const auto [b, p, s] = InRotation(
            r, [&] { return OpenAndReadEveryValue(log.file); },
            [&] { return PersonalRecords(log.file); }, [&] { return SeasonStats(log.file); });
        base.push_back(b);
        records.push_back(p);
        stats.push_back(s);
        recordRatios.push_back(p / b);
        statsRatios.push_back(s / b);
        total += b + p + s;
      }
      state.SetIterationTime(total);
    }
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  state.counters["read_ms"] = Median(base) * 1e3;
  state.counters["records_ms"] = Median(records) * 1e3;
  state.counters["stats_ms"] = Median(stats) * 1e3;
  state.counters["records_ratio"] = Median(recordRatios);
  state.counters["records_ratio_max"] = *std::max_element(recordRatios.begin(), recordRatios.end());
  state.counters["stats_ratio"] = Median(statsRatios);
  state.counters["stats_ratio_max"] = *std::max_element(statsRatios.begin(), statsRatios.end());
}

// For comparison: the log read into memory as the history reads it (every record kept), which is
// what the personal records did before adding up.
void BM_ReadCatchLogDistinctNames(benchmark::State& state) {
  const LogFile log(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(creel::logbook::ReadCatchLog(log.file).size());
  }
}
BENCHMARK(BM_ReadCatchLogDistinctNames)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FewNames(benchmark::State& state) { Rounds(state, false); }
void BM_DistinctNames(benchmark::State& state) { Rounds(state, true); }

BENCHMARK(BM_FewNames)->Arg(9)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctNames)->Arg(9)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
