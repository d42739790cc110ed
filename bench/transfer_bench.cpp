// Import of a CSV of 1,000,000 rows and export of a log of 1,000,000 records.
//
// BM_ImportMemory / BM_ExportMemory: the peak memory the work adds (the process's high-water
// resident size past what it held before), over the CSV's size; each run in a child process of
// its own, so that what earlier runs left to the allocator counts for none.
// BM_ImportVsSave / BM_ExportVsSave: the time of the work (read and append; read and write)
// against one save of the resulting log (open, add one catch, close), in interleaved rounds; the
// ratio is the median of the rounds' ratios.
// BM_ImportMainThreadGap / BM_ExportMainThreadGap: the same work through the screen (the file
// chooser answered, the confirmation clicked) while the main thread runs frames as fast as it
// can: the longest frame (the window's longest wait) and how long the work took; with the list
// tab under the user panel (list_shown:1, as in the app) and without it (list_shown:0).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/rounds.h"
#include "host/console_log.h"
#include "host/engine.h"
#include "host/file_chooser.h"
#include "host/platform.h"
#include "logbook/catch_export.h"
#include "logbook/catch_import.h"
#include "logbook/catch_log.h"
#include "screens/history_job.h"
#include "screens/layout.h"
#include "screens/log_transfer.h"
#include "screens/main_ui.h"
#include "storage/ini/ini_parser.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRows = 1000000;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Folder {
  Folder() {
    std::filesystem::create_directories(path / "Save");
    std::filesystem::create_directories(path / "shipped" / "save");
    // The CSV the app's own export gives for a log of kRows ordinary catches.
    std::ofstream csv(Csv(), std::ios::binary);
    csv << "\xEF\xBB\xBFnumber,name,date,weight,note\r\n";
    for (int i = 1; i <= kRows; ++i) {
      csv << i << ",鲫鱼" << i % 100 << ",2024/5/" << i % 28 + 1 << ',' << i % 50 << ".5,"
          << (i % 10 == 0 ? "南岸" : "") << "\r\n";
    }
  }
  [[nodiscard]] std::string Csv() const { return (path / "in.csv").string(); }
  [[nodiscard]] std::string Log() const { return (path / "Save" / "FishRecord.ini").string(); }
  [[nodiscard]] std::string Out() const { return (path / "out.csv").string(); }
  // The log as the import of the CSV leaves it, made once.
  [[nodiscard]] const std::string& Imported() {
    if (imported_.empty()) {
      std::filesystem::remove(Log());
      (void)creel::logbook::AppendImport(Log(), creel::logbook::ReadImportFile(Csv()).rows);
      std::ifstream in(Log(), std::ios::binary);
      imported_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return imported_;
  }
  void PutLog(const std::string& text) const {
    std::ofstream out(Log(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  creel::testing::TempDir dir{"creel-transfer-bench"};  // removed with everything in it
  std::filesystem::path path = dir.Path();

 private:
  std::string imported_;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// A line of /proc/self/status, in bytes ("VmHWM", "VmRSS").
std::size_t StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(line.find(':') + 1)) * 1024;
  }
  return 0;
}

// The peak resident memory `work` adds, measured in a child process.
double PeakBytes(const std::function<void()>& work) {
  int pipe[2];
  if (::pipe(pipe) != 0) throw std::runtime_error("no pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again here
    const std::size_t before = StatusBytes("VmRSS");
    work();
    const double added = static_cast<double>(StatusBytes("VmHWM") - before);
    (void)::write(pipe[1], &added, sizeof added);
    ::_exit(0);
  }
  ::close(pipe[1]);
  double added = -1;
  (void)::read(pipe[0], &added, sizeof added);
  ::close(pipe[0]);
  ::waitpid(child, nullptr, 0);
  if (added < 0) throw std::runtime_error("the child did not report");
  return added;
}

// One save of the log as the add panel does it; its seconds.
double OneSave(const std::string& file) {
  const auto t0 = Clock::now();
  creel::INIParser ini;
  ini.Open(file);
  const std::int32_t number = ini.ReadValue("rawdata", "count", std::int32_t{0}) + 1;
  const std::string section = "record" + std::to_string(number);
  ini.WriteValue(section, "Name", std::string("鲫鱼"));
  ini.WriteValue(section, "Date", std::string("2024/5/1"));
  ini.WriteValue(section, "Weight", std::string("1.5"));
  ini.WriteValue("rawdata", "count", number);
  ini.Close();
  return Seconds(t0);
}

void Import(Folder& folder) {
  (void)creel::logbook::AppendImport(folder.Log(),
                                     creel::logbook::ReadImportFile(folder.Csv()).rows);
}

void Export(Folder& folder) {
  (void)creel::logbook::ExportLog(folder.Log(), folder.Out(), creel::logbook::ExportFormat::kCsv);
}

void BM_ImportMemory(benchmark::State& state) {
  Folder& folder = TheFolder();
  const auto csv = static_cast<double>(std::filesystem::file_size(folder.Csv()));
  double peak = 0;
  for (auto _ : state) {
    std::filesystem::remove(folder.Log());
    peak = PeakBytes([&] { Import(folder); });
  }
  state.counters["csv_MB"] = csv / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_per_csv"] = peak / csv;
}

void BM_ExportMemory(benchmark::State& state) {
  Folder& folder = TheFolder();
  folder.PutLog(folder.Imported());
  double peak = 0;
  for (auto _ : state) peak = PeakBytes([&] { Export(folder); });
  const auto csv = static_cast<double>(std::filesystem::file_size(folder.Out()));
  state.counters["csv_MB"] = csv / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_per_csv"] = peak / csv;
}

// Interleaved rounds of `work` (after `prepare`, outside the timing) and one save of the
// resulting log.
void AgainstOneSave(benchmark::State& state, const std::function<void()>& prepare,
                    const std::function<void()>& work) {
  Folder& folder = TheFolder();
  std::vector<double> ratios;
  std::vector<double> works;
  std::vector<double> saves;
  int round = 0;
  for (auto _ : state) {
    const auto [w, s] = creel::bench::InTurn(
        round++,
        [&] {
          prepare();
          const auto t0 = Clock::now();
          work();
          return Seconds(t0);
        },
        [&] {
          folder.PutLog(folder.Imported());
          return OneSave(folder.Log());
        });
    works.push_back(w);
    saves.push_back(s);
    ratios.push_back(w / s);
    state.SetIterationTime(w);
  }
  state.counters["work_s"] = creel::bench::Median(works);
  state.counters["save_s"] = creel::bench::Median(saves);
  state.counters["ratio"] = creel::bench::Median(ratios);
}

void BM_ImportVsSave(benchmark::State& state) {
  Folder& folder = TheFolder();
  AgainstOneSave(
      state, [&] { std::filesystem::remove(folder.Log()); }, [&] { Import(folder); });
}

void BM_ExportVsSave(benchmark::State& state) {
  Folder& folder = TheFolder();
  AgainstOneSave(
      state, [&] { folder.PutLog(folder.Imported()); }, [&] { Export(folder); });
}

// The screen, frames run back to back on this thread while a job works.
class Screen {
 public:
  // listShown: the list tab stays under the user panel, as in the app (after an import it reads
  // the log again, on this thread, as the list always does); else it is hidden, so that the
  // figure is the jobs' alone.
  Screen(Folder& folder, bool listShown) {
    creel::host::ConsoleLog::SetEchoToStderr(false);
    std::ofstream(folder.path / "Save" / "InitInfo.ini") << "\n[info]\nisPriacy=1\n";
    creel::host::Paths::SetPersistentData(folder.path.string());
    creel::host::Paths::SetShippedData((folder.path / "shipped").string());
    screen_ = creel::BuildMainScreen(engine_);
    screen_.mainUI->serverEndpoint = "127.0.0.1:1";
    engine_.Start();
    Frame();
    if (!listShown) screen_.mainUI->panelList->SetShown(false);
    Frame();
  }

  // Shows or hides an object and runs frames until `busy` is false; the longest frame.
  template <class Busy>
  double ShowAndRun(creel::host::SceneObject& object, bool shown, Busy busy) {
    const auto t0 = Clock::now();
    object.SetShown(shown);
    double longest = std::max(Seconds(t0), Frame());
    while (busy()) longest = std::max(longest, Frame());
    return std::max(longest, Frame());
  }
  // Clicks and runs frames until the transfer's job is over; the longest frame in seconds.
  double ClickAndRun(creel::host::Button* button) {
    double longest = 0;
    const auto t0 = Clock::now();
    button->Click();
    longest = std::max(longest, Seconds(t0));
    while (screen_.logTransfer->Busy()) longest = std::max(longest, Frame());
    return longest;
  }
  [[nodiscard]] creel::MainScreen& Get() { return screen_; }

 private:
  double Frame() {
    const auto t0 = Clock::now();
    clock_ += 0.001F;
    engine_.Frame(clock_);
    return Seconds(t0);
  }

  creel::host::Engine engine_;
  creel::MainScreen screen_;
  float clock_ = 0;
};

void BM_ImportMainThreadGap(benchmark::State& state) {
  Folder& folder = TheFolder();
  Screen screen(folder, state.range(0) != 0);
  creel::host::FileChooser::Set(
      [&](const creel::host::FileChooser::Request&) { return folder.Csv(); });
  double gap = 0;
  double total = 0;
  for (auto _ : state) {
    std::filesystem::remove(folder.Log());
    const auto t0 = Clock::now();
    const double read = screen.ClickAndRun(screen.Get().btnImport);
    const double append = screen.ClickAndRun(screen.Get().btnImportConfirm);
    gap = std::max(read, append);
    total = Seconds(t0);
    if (creel::logbook::NextRecordNumber(folder.Log()) != kRows + 1) {
      throw std::runtime_error("the import did not add every row: " +
                               screen.Get().logTransfer->statusText->Text());
    }
  }
  creel::host::FileChooser::Set({});
  state.counters["longest_frame_ms"] = gap * 1000;
  state.counters["total_s"] = total;
}

void BM_ExportMainThreadGap(benchmark::State& state) {
  Folder& folder = TheFolder();
  folder.PutLog(folder.Imported());
  Screen screen(folder, state.range(0) != 0);
  creel::host::FileChooser::Set(
      [&](const creel::host::FileChooser::Request&) { return folder.Out(); });
  double gap = 0;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    gap = screen.ClickAndRun(screen.Get().btnExportCsv);
    total = Seconds(t0);
  }
  creel::host::FileChooser::Set({});
  state.counters["longest_frame_ms"] = gap * 1000;
  state.counters["total_s"] = total;
}

// The history over the imported log: shown (the log read off the main thread, then every record
// listed), and hidden again (its records dropped); the longest frame of each.
void BM_HistoryMainThreadGap(benchmark::State& state) {
  Folder& folder = TheFolder();
  folder.PutLog(folder.Imported());
  Screen screen(folder, false);
  creel::HistoryJob& history = *screen.Get().historyJob;
  double open = 0;
  double close = 0;
  for (auto _ : state) {
    open = screen.ShowAndRun(history.Owner(), true, [&] { return history.Busy(); });
    if (history.Matches() != static_cast<std::size_t>(kRows))
      throw std::runtime_error("the history does not list every record");
    close = screen.ShowAndRun(history.Owner(), false, [] { return false; });
  }
  state.counters["open_longest_frame_ms"] = open * 1000;
  state.counters["close_longest_frame_ms"] = close * 1000;
}

BENCHMARK(BM_ImportMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportVsSave)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportVsSave)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMainThreadGap)
    ->ArgName("list_shown")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMainThreadGap)
    ->ArgName("list_shown")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryMainThreadGap)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
