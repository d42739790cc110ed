// Saving a catch and refreshing the list with 10,000 records in the catch log.
//
// BM_ScreenVsStoreSaveAndList runs two sides in interleaved rounds: the screen as a person uses it
// (the add tab, the inputs, the save button, which saves, closes the add panel and shows the
// list, whose refresh reads the file again), and the same store work by hand (open, read the
// counter, write the three keys and the counter, close; then open, read the counter and twenty
// records). Before each side's turn its catch log is put back to the same 10,000 records, outside
// the timing. Its ratio (screen / store, the median of the rounds' ratios) is what the screen adds.
//
// BM_ScreenListOverlongName shows the list tab over a catch log whose one record has a name of
// five million characters (the list shows 200 of them); BM_StoreReadOverlongName reads the same
// record with the bare store, so the pair shows what the screen adds to the store's own cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "screens/short_date.h"
#include "storage/ini/ini_parser.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRecords = 10000;

struct Folder {
  Folder() {
    std::filesystem::create_directories(path / "Save");
    std::filesystem::create_directories(path / "shipped" / "save");
  }
  creel::testing::TempDir dir{"creel-screens-bench"};  // removed with everything in it
  std::filesystem::path path = dir.Path();
};

// The catch log as the store writes it after kRecords saves.
std::string CatchLog() {
  std::string text;
  text += "\n[record1]\nName=fish1\nDate=12/23/2026\nWeight=1.5\n\n[rawdata]\ncount=" +
          std::to_string(kRecords) + "\n";
  for (int i = 2; i <= kRecords; ++i) {
    text += "\n[record" + std::to_string(i) + "]\nName=fish" + std::to_string(i) +
            "\nDate=12/23/2026\nWeight=" + std::to_string(i % 50) + ".5\n";
  }
  return text;
}

void Restore(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// One save through the screen and the list refresh it triggers; the time it took.
class ScreenSide {
 public:
  ScreenSide(const Folder& folder) : file_(folder.path / "Save" / "FishRecord.ini") {
    creel::host::ConsoleLog::SetEchoToStderr(false);
    Restore(folder.path / "Save" / "InitInfo.ini", "\n[info]\nisPriacy=1\n");
    creel::host::Paths::SetPersistentData(folder.path.string());
    creel::host::Paths::SetShippedData((folder.path / "shipped").string());
    screen_ = creel::BuildMainScreen(engine_);
    screen_.mainUI->serverEndpoint = "127.0.0.1:1";
    engine_.Start();
    engine_.Frame(0.0F);
    newest_ = screen_.rows[0]->Child(1).GetWidget<creel::host::TextLabel>();
  }

  double Run(const std::string& text) {
    Restore(file_, text);
    screen_.btnAdd->Click();
    const auto t0 = std::chrono::steady_clock::now();
    creel::AddPanelJob& add = *screen_.addPanelJob;
    add.nameField->SetText("鲫鱼");
    add.weightField->SetText("1.5");
    add.tipsField->SetText("south bank");
    screen_.btnSave->Click();
    const auto t1 = std::chrono::steady_clock::now();
    if (newest_->Text() != "鲫鱼") throw std::runtime_error("the list does not show the new catch");
    return std::chrono::duration<double>(t1 - t0).count();
  }

 private:
  std::filesystem::path file_;
  creel::host::Engine engine_;
  creel::MainScreen screen_;
  creel::host::TextLabel* newest_ = nullptr;
};

// The same store work by hand; the time it took.
double StoreSaveAndList(const std::string& file, const std::string& text) {
  Restore(file, text);
  const std::string date = creel::ShortDateToday();
  std::string labels[20][3];
  const auto t0 = std::chrono::steady_clock::now();
  {
    creel::INIParser ini;
    ini.Open(file);
    const std::int32_t number = ini.ReadValue("rawdata", "count", std::int32_t{0}) + 1;
    const std::string section = "record" + std::to_string(number);
    ini.WriteValue(section, "Name", std::string("鲫鱼"));
    ini.WriteValue(section, "Date", date);
    ini.WriteValue(section, "Weight", std::string("1.5"));
    ini.WriteValue("rawdata", "count", number);
    ini.Close();
  }
  {
    creel::INIParser ini;
    ini.Open(file);
    const std::int32_t count = ini.ReadValue("rawdata", "count", std::int32_t{0});
    for (std::int32_t i = 0; i < 20 && i < count; ++i) {
      const std::string section = "record" + std::to_string(count - i);
      labels[i][0] = ini.ReadValue(section, "Date", "");
      labels[i][1] = ini.ReadValue(section, "Name", "");
      labels[i][2] = ini.ReadValue(section, "Weight", "") + "KG";
    }
    ini.Close();
  }
  const auto t1 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(labels);
  if (labels[0][1] != "鲫鱼") throw std::runtime_error("the new catch was not read back");
  return std::chrono::duration<double>(t1 - t0).count();
}

using creel::bench::InTurn;
using creel::bench::Median;

// The screen and the bare store in interleaved rounds (A B B A ...), so that drift in the
// machine's load falls on both alike: the medians of each side and of the per-round ratios
// (screen / store), with the ratios' spread.
void BM_ScreenVsStoreSaveAndList(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  const Folder screen_folder;
  const Folder store_folder;
  const std::string text = CatchLog();
  const std::string store_file = (store_folder.path / "Save" / "FishRecord.ini").string();
  ScreenSide screen(screen_folder);
  std::vector<double> screen_s;
  std::vector<double> store_s;
  std::vector<double> ratios;
  try {
    for (auto _ : state) {
      double total = 0;
      for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = InTurn(
            r, [&] { return screen.Run(text); },
            [&] { return StoreSaveAndList(store_file, text); });
        screen_s.push_back(a);
        store_s.push_back(b);
        ratios.push_back(a / b);
        total += a;
      }
      state.SetIterationTime(total);
    }
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  state.counters["screen_ms"] = Median(screen_s) * 1e3;
  state.counters["store_ms"] = Median(store_s) * 1e3;
  state.counters["ratio"] = Median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

constexpr std::size_t kOverlongName = 5'000'000;

std::string OverlongLog() {
  return "[rawdata]\ncount=1\n[record1]\nName=" + std::string(kOverlongName, 'n') +
         "\nDate=12/23/2026\nWeight=1\n";
}

void BM_ScreenListOverlongName(benchmark::State& state) {
  creel::host::ConsoleLog::SetEchoToStderr(false);
  const Folder folder;
  Restore(folder.path / "Save" / "FishRecord.ini", OverlongLog());
  Restore(folder.path / "Save" / "InitInfo.ini", "\n[info]\nisPriacy=1\n");
  creel::host::Paths::SetPersistentData(folder.path.string());
  creel::host::Paths::SetShippedData((folder.path / "shipped").string());

  creel::host::Engine engine;
  const creel::MainScreen screen = creel::BuildMainScreen(engine);
  screen.mainUI->serverEndpoint = "127.0.0.1:1";
  engine.Start();
  engine.Frame(0.0F);
  creel::host::TextLabel& name = *screen.rows[0]->Child(1).GetWidget<creel::host::TextLabel>();
  for (auto _ : state) {
    screen.btnChree->Click();
    screen.btnList->Click();  // the list refreshes as it comes up
  }
  if (name.Text().size() != 200 + std::string("…").size()) {
    state.SkipWithError("the list does not show the cut name");
  }
}

void BM_StoreReadOverlongName(benchmark::State& state) {
  const Folder folder;
  const std::string file = (folder.path / "Save" / "FishRecord.ini").string();
  Restore(file, OverlongLog());
  std::string name;
  for (auto _ : state) {
    creel::INIParser ini;
    ini.Open(file);
    if (ini.ReadValue("rawdata", "count", std::int32_t{0}) > 0) {
      name = ini.ReadValue("record1", "Name", "");
    }
    ini.Close();
    benchmark::DoNotOptimize(name);
  }
  if (name.size() != kOverlongName) state.SkipWithError("the name was not read");
}

BENCHMARK(BM_ScreenVsStoreSaveAndList)
    ->Arg(40)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreReadOverlongName)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScreenListOverlongName)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
