// Keeping the catch log at 100,000 records: correcting a record, removing one into the trash and
// undoing the removal, each beside one plain save (the add panel's: open, the next number, three
// keys and the counter, close) in the same run, in turns (bench/rounds.h). Every side starts
// from a fresh copy of the same log (and of a small trash), written before its clock starts.
//
// BM_Edit corrects record N (a new name and a note). BM_Remove moves record N to the trash.
// BM_Undo puts it back right after its removal (the removal is not timed). N is the argument:
// a record in the middle, and the newest. BM_RemoveWithFullTrash: the same removal with 100,000
// records in the trash already (no goal; the trash is written whole). BM_RecoverAndListFullTrash:
// the start's recovery and the trash list over such a trash. BM_SuggestKeystroke: one
// keystroke's name suggestions among 100,000 names, for typed texts from one letter (every name
// matches) to a whole name.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bench/rounds.h"
#include "logbook/catch_edit.h"
#include "logbook/catch_log.h"
#include "logbook/catch_trash.h"
#include "logbook/name_suggestions.h"
#include "storage/ini/ini_parser.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using creel::logbook::Catch;

constexpr int kRecords = 100000;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The log as the add panel writes it after kRecords saves.
std::string LogText() {
  std::string text;
  for (int i = 1; i <= kRecords; ++i) {
    text += "\n[record" + std::to_string(i) + "]\nName=fish " + std::to_string(i) +
            "\nDate=12/23/2026\nWeight=" + std::to_string(i % 50) + ".5\n";
    if (i == 1) text += "\n[rawdata]\ncount=" + std::to_string(kRecords) + "\n";
  }
  return text;
}

// A trash of `entries` removed records numbered past the log.
std::string TrashText(int entries) {
  std::string text;
  for (int i = 1; i <= entries; ++i) {
    const std::string section = "record" + std::to_string(kRecords + i);
    text += "\n[" + section +
            "]\nName=old\nDate=12/1/2026\nWeight=1\n"
            "Removed=12/02/2026 10:00:00\nState=removed\nBefore=\nText=\\n[" +
            section + "]\\nName=old\\nDate=12/1/2026\\nWeight=1\\n\n";
  }
  return text;
}

struct Folder {
  Folder() {
    log = LogText();
    smallTrash = TrashText(10);
  }
  [[nodiscard]] std::string Log() const { return (path / "FishRecord.ini").string(); }
  [[nodiscard]] std::string Trash() const { return (path / "FishTrash.ini").string(); }
  creel::testing::TempDir dir{"creel-keeping-bench"};  // removed with everything in it
  fs::path path = dir.Path();
  std::string log;
  std::string smallTrash;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

void WriteFileFast(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The add panel's plain save.
void PlainSave(const std::string& path) {
  creel::INIParser ini;
  ini.Open(path);
  const std::int64_t last = creel::logbook::HighestRecordNumber(ini);
  const auto number = static_cast<std::int32_t>(last + 1);
  const std::string section = "record" + std::to_string(number);
  ini.WriteValue(section, "Name", "鲫鱼");
  ini.WriteValue(section, "Date", "12/23/2026");
  ini.WriteValue(section, "Weight", "1.25");
  ini.WriteValue("rawdata", "count", number);
  ini.Close();
}

Catch RecordAsStored(std::int32_t n) {
  return Catch{n, "fish " + std::to_string(n), "12/23/2026", std::to_string(n % 50) + ".5"};
}

// Runs `op` on fresh copies of the files (written first, outside the clock) and gives its time.
template <class Setup, class Op>
double Timed(const std::string& trash, Setup&& setup, Op&& op) {
  Folder& folder = TheFolder();
  WriteFileFast(folder.Log(), folder.log);
  WriteFileFast(folder.Trash(), trash);
  setup();
  const auto t0 = Clock::now();
  op();
  return Seconds(t0, Clock::now());
}

// One of the operations beside the plain save, in turns; reports both and their ratio.
template <class Setup, class Op>
void BesidePlainSave(benchmark::State& state, const std::string& trash, Setup&& setup, Op&& op) {
  Folder& folder = TheFolder();
  std::vector<double> mine;
  std::vector<double> plain;
  int round = 0;
  for (auto _ : state) {
    const auto [a, b] = creel::bench::InTurn(
        round++, [&] { return Timed(trash, setup, op); },
        [&] {
          return Timed(
              trash, [] {}, [&] { PlainSave(folder.Log()); });
        });
    mine.push_back(a);
    plain.push_back(b);
    state.SetIterationTime(a);
  }
  double sumMine = 0;
  double sumPlain = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    sumMine += mine[i];
    sumPlain += plain[i];
  }
  state.counters["ms"] = creel::bench::Median(mine) * 1e3;
  state.counters["plain_save_ms"] = creel::bench::Median(plain) * 1e3;
  state.counters["vs_plain_save"] = sumMine / sumPlain;  // goal: at most 1.5
  state.counters["vs_plain_save_median"] = creel::bench::Median(mine) / creel::bench::Median(plain);
}

void BM_Edit(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Catch seen = RecordAsStored(n);
  BesidePlainSave(
      state, TheFolder().smallTrash, [] {},
      [&] {
        creel::logbook::EditCatch(TheFolder().Log(), seen,
                                  {"fish corrected", seen.date, seen.weight, "a note"});
      });
}

void BM_Remove(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Catch seen = RecordAsStored(n);
  BesidePlainSave(
      state, TheFolder().smallTrash, [] {},
      [&] { creel::logbook::RemoveCatch(TheFolder().Log(), seen); });
}

void BM_Undo(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Catch seen = RecordAsStored(n);
  BesidePlainSave(
      state, TheFolder().smallTrash, [&] { creel::logbook::RemoveCatch(TheFolder().Log(), seen); },
      [&] { creel::logbook::RestoreCatch(TheFolder().Log(), n); });
}

void BM_RemoveWithFullTrash(benchmark::State& state) {
  const std::string trash = TrashText(kRecords);
  const Catch seen = RecordAsStored(kRecords / 2);
  BesidePlainSave(
      state, trash, [] {}, [&] { creel::logbook::RemoveCatch(TheFolder().Log(), seen); });
}

// The start's recovery and the trash list with 100,000 records in the trash, nothing half done.
void BM_RecoverAndListFullTrash(benchmark::State& state) {
  Folder& folder = TheFolder();
  WriteFileFast(folder.Log(), folder.log);
  WriteFileFast(folder.Trash(), TrashText(kRecords));
  std::vector<double> recover;
  std::vector<double> list;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const creel::logbook::TrashRecovery done = creel::logbook::RecoverTrash(folder.Log());
    const auto t1 = Clock::now();
    const std::vector<creel::logbook::TrashEntry> entries = creel::logbook::ReadTrash(folder.Log());
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(done.damaged + entries.size());
    recover.push_back(Seconds(t0, t1));
    list.push_back(Seconds(t1, t2));
    state.SetIterationTime(Seconds(t0, t2));
  }
  state.counters["recover_ms"] = creel::bench::Median(recover) * 1e3;
  state.counters["list_ms"] = creel::bench::Median(list) * 1e3;
}

void BM_SuggestKeystroke(benchmark::State& state) {
  creel::logbook::CatchLog log;
  log.reserve(kRecords);
  for (std::int32_t n = 1; n <= kRecords; ++n) log.push_back(RecordAsStored(n));
  const auto built = Clock::now();
  const creel::logbook::NameSuggestions names(log);
  const double buildSeconds = Seconds(built, Clock::now());
  const std::vector<std::string> typed = {"f",      "fi",      "fis",      "fish",      "fish ",
                                          "fish 4", "fish 42", "fish 420", "fish 4200", "x"};
  std::vector<double> worst;
  std::size_t shown = 0;
  for (auto _ : state) {
    double slowest = 0;
    double total = 0;
    for (const std::string& text : typed) {
      const auto t0 = Clock::now();
      // One more than is shown, as the form asks (to know whether there are more).
      const std::vector<std::string> found =
          names.Suggest(text, creel::logbook::NameSuggestions::kMostShown + 1);
      const double s = Seconds(t0, Clock::now());
      shown += found.size();
      benchmark::DoNotOptimize(found.data());
      slowest = std::max(slowest, s);
      total += s;
    }
    worst.push_back(slowest);
    state.SetIterationTime(total / static_cast<double>(typed.size()));
  }
  benchmark::DoNotOptimize(shown);
  state.counters["slowest_keystroke_ms"] = creel::bench::Median(worst) * 1e3;  // goal: at most 1
  state.counters["build_ms"] = buildSeconds * 1e3;
}

BENCHMARK(BM_Edit)
    ->Arg(kRecords / 2)
    ->Arg(kRecords)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove)
    ->Arg(kRecords / 2)
    ->Arg(kRecords)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undo)
    ->Arg(kRecords / 2)
    ->Arg(kRecords)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveWithFullTrash)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverAndListFullTrash)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuggestKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
