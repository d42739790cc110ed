// Backups of a catch log of 100,000 records, each side beside its floor in interleaved rounds
// (bench/rounds.h), the figures as counters:
//
// BM_BackupAgainstCopy: one event backup (the log's copy and its SHA-256 sidecar, written
// atomically, then the rotation) against copying the same bytes the same atomic way (read,
// temporary file, fsync, rename, folder fsync). "ratio" is backup / copy.
//
// BM_SaveWithDailyCheck: one catch appended to the log with the daily backup's check before it
// (the day's backup already made, as for every save after the first of a day) against the same
// append alone. "ratio" is checked / plain.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/rounds.h"
#include "logbook/backup.h"
#include "logbook/catch_log.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRecords = 100000;

struct Folder {
  Folder() {
    std::string text = "\n[rawdata]\ncount=" + std::to_string(kRecords) + "\n";
    for (int i = 1; i <= kRecords; ++i) {
      text += "\n[record" + std::to_string(i) + "]\nName=fish " + std::to_string(i) +
              "\nDate=12/23/2026\nWeight=" + std::to_string(i % 50) + ".5\n";
    }
    std::ofstream(Log(), std::ios::binary) << text;
  }
  [[nodiscard]] std::string Log() const { return (path / "FishRecord.ini").string(); }
  creel::testing::TempDir dir{"creel-backup-bench"};  // removed with everything in it
  fs::path path = dir.Path();
};

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor: the file's bytes copied to `target` atomically and durably.
void CopyDurably(const std::string& source, const std::string& target) {
  std::ifstream in(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string temporary = target + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
    std::abort();
  }
  const int dir = ::open(fs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dir);
  ::close(dir);
}

void BM_BackupAgainstCopy(benchmark::State& state) {
  const Folder folder;
  const std::string copy = (folder.path / "copy.ini").string();
  std::vector<double> backups;
  std::vector<double> copies;
  std::int64_t now = 1798977600;
  int round = 0;
  for (auto _ : state) {
    const auto [backup, plain] = creel::bench::InTurn(
        round++,
        [&] {
          const auto start = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(creel::logbook::MakeBackup(
              folder.path.string(), creel::logbook::BackupKind::Event, ++now));
          return Seconds(start);
        },
        [&] {
          const auto start = std::chrono::steady_clock::now();
          CopyDurably(folder.Log(), copy);
          return Seconds(start);
        });
    backups.push_back(backup);
    copies.push_back(plain);
  }
  state.counters["backup_ms"] = creel::bench::Median(backups) * 1e3;
  state.counters["copy_ms"] = creel::bench::Median(copies) * 1e3;
  state.counters["ratio"] = creel::bench::Median(backups) / creel::bench::Median(copies);
}
BENCHMARK(BM_BackupAgainstCopy)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_SaveWithDailyCheck(benchmark::State& state) {
  const Folder folder;
  const std::int64_t today = std::time(nullptr);
  (void)creel::logbook::EnsureDailyBackup(folder.path.string(), today);
  const std::vector<creel::logbook::NewCatch> one{{"pike", "1/3/2027", "2.5"}};
  std::vector<double> checked;
  std::vector<double> plain;
  int round = 0;
  for (auto _ : state) {
    const auto [with, without] = creel::bench::InTurn(
        round++,
        [&] {
          const auto start = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(creel::logbook::EnsureDailyBackup(folder.path.string(), today));
          benchmark::DoNotOptimize(creel::logbook::AppendCatches(folder.Log(), one));
          return Seconds(start);
        },
        [&] {
          const auto start = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(creel::logbook::AppendCatches(folder.Log(), one));
          return Seconds(start);
        });
    checked.push_back(with);
    plain.push_back(without);
  }
  state.counters["checked_ms"] = creel::bench::Median(checked) * 1e3;
  state.counters["plain_ms"] = creel::bench::Median(plain) * 1e3;
  state.counters["ratio"] = creel::bench::Median(checked) / creel::bench::Median(plain);
}
BENCHMARK(BM_SaveWithDailyCheck)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
