// The add form at 100,000 stored records, through the screen as a person uses it.
//
// BM_KeystrokeWithSuggestions: one keystroke in the name field and the frame that follows it (the
// form looks the names up and hands the view at most eight), beside the same keystroke and frame
// with the suggestions' index empty, in interleaved rounds. The first figure is what a keystroke
// costs the window; the difference is what the suggestions add (goal: at most 1 ms).
//
// BM_ShowAddTab: how long showing the add tab holds the window's thread (the names of the log are
// read by a background job), beside the time that job takes to read them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/rounds.h"
#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "screens/layout.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRecords = 100000;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct Folder {
  Folder() {
    std::filesystem::create_directories(path / "Save");
    std::filesystem::create_directories(path / "shipped" / "save");
    std::ofstream(path / "Save" / "InitInfo.ini") << "\n[info]\nisPriacy=1\n";
    // 100,000 records under 2,000 names ("fish 0" ... "fish 1999").
    std::ofstream log(path / "Save" / "FishRecord.ini", std::ios::binary);
    log << "\n[record1]\nName=fish 0\nDate=12/23/2026\nWeight=1.5\n\n[rawdata]\ncount=" << kRecords
        << "\n";
    for (int n = 2; n <= kRecords; ++n) {
      log << "\n[record" << n << "]\nName=fish " << (n * 7919) % 2000
          << "\nDate=12/23/2026\nWeight=" << n % 50 << ".5\n";
    }
  }
  creel::testing::TempDir dir{"creel-log-ui-bench"};  // removed with everything in it
  std::filesystem::path path = dir.Path();
};

class Screen {
 public:
  explicit Screen(const Folder& folder) {
    creel::host::ConsoleLog::SetEchoToStderr(false);
    creel::host::Paths::SetPersistentData(folder.path.string());
    creel::host::Paths::SetShippedData((folder.path / "shipped").string());
    screen_ = creel::BuildMainScreen(engine_);
    screen_.mainUI->serverEndpoint = "127.0.0.1:1";
    engine_.Start();
    Frame();
  }
  void Frame() { engine_.Frame(clock_ += 1.0F / 60.0F); }
  creel::MainScreen& Scene() { return screen_; }

 private:
  creel::host::Engine engine_;
  creel::MainScreen screen_;
  float clock_ = 0.0F;
};

const std::vector<std::string> kTyped = {"f",      "fi",      "fis",      "fish",
                                         "fish ",  "fish 1",  "fish 12",  "fish 123",
                                         "fish 1", "fish 19", "fish 199", "x"};

// One keystroke and its frame, for each text typed in turn; the mean seconds per keystroke.
double Keystrokes(Screen& screen) {
  creel::host::TextInput& name = *screen.Scene().addPanelJob->nameField;
  const auto t0 = Clock::now();
  for (const std::string& text : kTyped) {
    name.SetText(text);
    screen.Frame();
  }
  return Seconds(t0, Clock::now()) / static_cast<double>(kTyped.size());
}

void BM_KeystrokeWithSuggestions(benchmark::State& state) {
  const Folder with_folder;
  const Folder without_folder;
  Screen with(with_folder);
  with.Scene().btnAdd->Click();
  with.Scene().catchForm->WaitForNames();
  // The same screen over an empty log: the same frame work, no names to look up.
  std::filesystem::remove(without_folder.path / "Save" / "FishRecord.ini");
  Screen without(without_folder);
  without.Scene().btnAdd->Click();
  without.Scene().catchForm->WaitForNames();
  if (with.Scene().addPanelJob->nameField->SetText("fish"), with.Frame(),
      with.Scene().addPanelJob->nameField->Suggestions().size() != 8) {
    state.SkipWithError("the names of the log are not offered");
    return;
  }
  std::vector<double> with_s;
  std::vector<double> without_s;
  int round = 0;
  for (auto _ : state) {
    const auto [a, b] = creel::bench::InTurn(
        round++, [&] { return Keystrokes(with); }, [&] { return Keystrokes(without); });
    with_s.push_back(a);
    without_s.push_back(b);
    state.SetIterationTime(a);
  }
  state.counters["keystroke_us"] = creel::bench::Median(with_s) * 1e6;
  state.counters["without_names_us"] = creel::bench::Median(without_s) * 1e6;
}

void BM_ShowAddTab(benchmark::State& state) {
  const Folder folder;
  Screen screen(folder);
  std::vector<double> shown;
  std::vector<double> read;
  for (auto _ : state) {
    screen.Scene().btnList->Click();
    const auto t0 = Clock::now();
    screen.Scene().btnAdd->Click();
    const auto t1 = Clock::now();
    screen.Scene().catchForm->WaitForNames();
    const auto t2 = Clock::now();
    shown.push_back(Seconds(t0, t1));
    read.push_back(Seconds(t0, t2));
    state.SetIterationTime(Seconds(t0, t1));
  }
  state.counters["window_held_ms"] = creel::bench::Median(shown) * 1e3;
  state.counters["names_read_ms"] = creel::bench::Median(read) * 1e3;
}

BENCHMARK(BM_KeystrokeWithSuggestions)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowAddTab)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
