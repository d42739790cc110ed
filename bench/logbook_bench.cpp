// The whole catch log at 100,000 records.
//
// BM_IniParseOnce is the baseline of the history: the INI store opens the file (reads and parses
// it) and closes it. The store parses a section's keys only when first asked, so
// BM_IniReadEveryRecord (the three keys of every record read through the store) and
// BM_ReadCatchLog (the logbook's read of the whole log) show where the history's time goes.
// BM_HistoryOpen shows the history overlay through the screen (its button): the file is read once,
// every record kept in memory and the first page filled. BM_HistorySearchKey is one keystroke in
// the search field ("fish 4" -> "fish 42"), filtered at the next frame, with the history open
// (typing narrows the matches shown); BM_HistorySearchDeleteKey takes the "2" away again (the
// whole log is searched); BM_HistoryClearSearch brings back all 100,000.
//
// BM_WriteSameBytes is the baseline of the export: the CSV's bytes written to a file the same
// atomic way (temporary file, fsync, rename, folder fsync). BM_ExportCsv builds the CSV from the
// records in memory and writes it; BM_ExportCsvFromFile reads the log first, as the export
// button does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "logbook/catch_export.h"
#include "logbook/catch_log.h"
#include "screens/layout.h"
#include "storage/ini/ini_parser.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRecords = 100000;

struct Folder {
  Folder() {
    std::filesystem::create_directories(path / "Save");
    std::filesystem::create_directories(path / "shipped" / "save");
    std::ofstream(path / "Save" / "InitInfo.ini") << "\n[info]\nisPriacy=1\n";
    std::ofstream(path / "Save" / "FishRecord.ini", std::ios::binary) << LogText();
  }
  [[nodiscard]] std::string Log() const { return (path / "Save" / "FishRecord.ini").string(); }

  // The catch log as the store writes it after kRecords saves.
  static std::string LogText() {
    std::string text = "\n[rawdata]\ncount=" + std::to_string(kRecords) + "\n";
    for (int i = 1; i <= kRecords; ++i) {
      text += "\n[record" + std::to_string(i) + "]\nName=fish " + std::to_string(i) +
              "\nDate=12/23/2026\nWeight=" + std::to_string(i % 50) + ".5\n";
    }
    return text;
  }
  creel::testing::TempDir dir{"creel-logbook-bench"};  // removed with everything in it
  std::filesystem::path path = dir.Path();
};

const Folder& TheFolder() {
  static const Folder folder;
  return folder;
}

// The whole screen on the bench folder, started, with the consent panel down.
struct Screen {
  Screen() {
    creel::host::ConsoleLog::SetEchoToStderr(false);
    creel::host::Paths::SetPersistentData(TheFolder().path.string());
    creel::host::Paths::SetShippedData((TheFolder().path / "shipped").string());
    screen = creel::BuildMainScreen(engine);
    screen.mainUI->serverEndpoint = "127.0.0.1:1";
    engine.Start();
    Frame();
  }
  void Frame() { engine.Frame(clock += 1.0F / 60.0F); }
  creel::host::Engine engine;
  creel::MainScreen screen;
  float clock = 0;
};

void BM_IniParseOnce(benchmark::State& state) {
  const std::string file = TheFolder().Log();
  for (auto _ : state) {
    creel::INIParser ini;
    ini.Open(file);
    ini.Close();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IniParseOnce)->Unit(benchmark::kMillisecond);

// The store opens its sections lazily: a second baseline reads the three keys of every record
// through it, which is the least that any complete read of the log costs with the store.
void BM_IniReadEveryRecord(benchmark::State& state) {
  const std::string file = TheFolder().Log();
  for (auto _ : state) {
    creel::INIParser ini;
    ini.Open(file);
    std::size_t bytes = 0;
    for (int i = 1; i <= kRecords; ++i) {
      const std::string section = "record" + std::to_string(i);
      bytes += ini.ReadValue(section, "Name", "").size() +
               ini.ReadValue(section, "Date", "").size() +
               ini.ReadValue(section, "Weight", "").size();
    }
    ini.Close();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_IniReadEveryRecord)->Unit(benchmark::kMillisecond);

void BM_ReadCatchLog(benchmark::State& state) {
  const std::string file = TheFolder().Log();
  for (auto _ : state) benchmark::DoNotOptimize(creel::logbook::ReadCatchLog(file).size());
}
BENCHMARK(BM_ReadCatchLog)->Unit(benchmark::kMillisecond);

void BM_HistoryOpen(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    s.screen.btnHistory->Click();
    benchmark::DoNotOptimize(s.screen.historyJob->Matches());
    state.PauseTiming();
    s.screen.btnHistoryClose->Click();
    state.ResumeTiming();
  }
  if (s.screen.historyJob->Matches() != 0) state.SkipWithError("the history kept its records");
}
BENCHMARK(BM_HistoryOpen)->Unit(benchmark::kMillisecond);

void SearchKey(benchmark::State& state, const std::string& before, const std::string& after) {
  Screen s;
  s.screen.btnHistory->Click();
  s.Frame();
  creel::host::TextInput& search = *s.screen.historyJob->searchField;
  for (auto _ : state) {
    state.PauseTiming();
    search.SetText(before);
    s.Frame();
    state.ResumeTiming();
    search.SetText(after);
    s.Frame();
    benchmark::DoNotOptimize(s.screen.historyJob->Matches());
  }
}

void BM_HistorySearchKey(benchmark::State& state) { SearchKey(state, "fish 4", "fish 42"); }
BENCHMARK(BM_HistorySearchKey)->Unit(benchmark::kMillisecond);

// Taking a character away cannot narrow the matches shown: the whole log is searched again.
void BM_HistorySearchDeleteKey(benchmark::State& state) { SearchKey(state, "fish 42", "fish 4"); }
BENCHMARK(BM_HistorySearchDeleteKey)->Unit(benchmark::kMillisecond);

void BM_HistoryClearSearch(benchmark::State& state) { SearchKey(state, "f", ""); }
BENCHMARK(BM_HistoryClearSearch)->Unit(benchmark::kMillisecond);

void BM_WriteSameBytes(benchmark::State& state) {
  const std::string bytes = creel::logbook::ToCsv(creel::logbook::ReadCatchLog(TheFolder().Log()));
  const std::string out = (TheFolder().path / "baseline.csv").string();
  for (auto _ : state) creel::logbook::WriteFileAtomically(out, bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

void BM_ExportCsv(benchmark::State& state) {
  const creel::logbook::CatchLog log = creel::logbook::ReadCatchLog(TheFolder().Log());
  const std::string out = (TheFolder().path / "export.csv").string();
  for (auto _ : state) creel::logbook::WriteFileAtomically(out, creel::logbook::ToCsv(log));
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

void BM_ExportCsvFromFile(benchmark::State& state) {
  const std::string out = (TheFolder().path / "export.csv").string();
  for (auto _ : state) {
    creel::logbook::WriteFileAtomically(
        out, creel::logbook::ToCsv(creel::logbook::ReadCatchLog(TheFolder().Log())));
  }
}
BENCHMARK(BM_ExportCsvFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
