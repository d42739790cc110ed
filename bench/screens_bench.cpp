// Saving a catch and refreshing the list with 10,000 records in the catch log.
//
// BM_ScreenSaveAndList goes through the screen as a person does: the add tab, the inputs, the save
// button (which saves, closes the add panel and shows the list, whose refresh reads the file
// again). BM_StoreSaveAndList does the same store work by hand: open, read the counter, write
// the three keys and the counter, close; then open, read the counter and twenty records. Before
// each iteration the catch log is put back to the same 10,000 records, outside the timing.
//
// BM_ScreenListOverlongName shows the list tab over a catch log whose one record has a name of
// five million characters (the list shows 200 of them); BM_StoreReadOverlongName reads the same
// record with the bare store, so the pair shows what the screen adds to the store's own cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "screens/layout.h"
#include "screens/short_date.h"
#include "storage/ini/ini_parser.h"

namespace {

constexpr int kRecords = 10000;

struct Folder {
  Folder() {
    std::random_device seed;
    path = std::filesystem::temp_directory_path() / ("creel-screens-bench-" + std::to_string(seed()));
    std::filesystem::create_directories(path / "Save");
    std::filesystem::create_directories(path / "shipped" / "save");
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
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

void BM_ScreenSaveAndList(benchmark::State& state) {
  creel::host::ConsoleLog::SetEchoToStderr(false);
  const Folder folder;
  const std::string text = CatchLog();
  const auto file = folder.path / "Save" / "FishRecord.ini";
  Restore(folder.path / "Save" / "InitInfo.ini", "\n[info]\nisPriacy=1\n");
  creel::host::Paths::SetPersistentData(folder.path.string());
  creel::host::Paths::SetShippedData((folder.path / "shipped").string());

  creel::host::Engine engine;
  const creel::MainScreen screen = creel::BuildMainScreen(engine);
  screen.mainUI->serverEndpoint = "127.0.0.1:1";
  engine.Start();
  engine.Frame(0.0F);
  creel::AddPanelJob& add = *screen.addPanelJob;
  creel::host::TextLabel& newest = *screen.rows[0]->Child(1).GetWidget<creel::host::TextLabel>();

  for (auto _ : state) {
    state.PauseTiming();
    Restore(file, text);
    screen.btnAdd->Click();
    state.ResumeTiming();
    add.nameField->SetText("鲫鱼");
    add.weightField->SetText("1.5");
    add.tipsField->SetText("south bank");
    screen.btnSave->Click();
    if (newest.Text() != "鲫鱼") state.SkipWithError("the list does not show the new catch");
  }
}

void BM_StoreSaveAndList(benchmark::State& state) {
  const Folder folder;
  const std::string text = CatchLog();
  const std::string file = (folder.path / "Save" / "FishRecord.ini").string();
  const std::string date = creel::ShortDateToday();
  std::string labels[20][3];

  for (auto _ : state) {
    state.PauseTiming();
    Restore(file, text);
    state.ResumeTiming();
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
    benchmark::DoNotOptimize(labels);
    if (labels[0][1] != "鲫鱼") state.SkipWithError("the new catch was not read back");
  }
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

BENCHMARK(BM_StoreSaveAndList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScreenSaveAndList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StoreReadOverlongName)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScreenListOverlongName)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
