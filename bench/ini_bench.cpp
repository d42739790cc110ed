// Benchmarks of the INI store on documents shaped like the catch log ("[rawdata]" count, then
// "[recordN]" with Name, Date, Weight; ASCII and Chinese names), each measured side by side with
// its reference in the same iterations, so that machine load falls on both alike:
//   Parse/N      Open from a string, then read every value once (the count and each record's
//                three values), against splitting the same buffer into lines with memchr, and
//                against SimpleIni (load, then the same reads) and inih (its bare parse with a
//                handler that keeps nothing, and its parse into a map) when their headers are
//                found. Target: at least a third of the line split's speed.
//   SaveCatch/N  open, read the count, find the highest record number among the sections (as the
//                add panel does), write a record's three values and the count, close with the safe
//                replace; against the floor of an atomic save: reading the file, writing a new file
//                of the same size, syncing it and renaming it over the old one. Target: 1.5x. Also
//                against that floor with the folder's sync after the rename, which the store
//                does so that the rename itself survives a power failure.
//   ListRefresh/N open the file, read the count and the newest twenty records (as the list does),
//                close; against reading the file into memory. Target: 3x.
//   SaveAndList/1000000  one save and the list refresh after it, absolute (target: under 0.3 s).
//   PeakMemory/N the heap's high-water mark while saving one catch, over the file's size.
// The store and its floor run in turn (A B, then B A: bench/rounds.h; a save and its two floors
// in rotation) so that drift in the machine's load falls on all alike. Counters named *_ratio are
// the targets: speed-up over a peer, slow-down against plain file work, memory over file size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/rounds.h"
#include "storage/ini/ini_parser.h"

#if CREEL_BENCH_SIMPLEINI
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#endif
#if CREEL_BENCH_INIH
#include <ini.h>
#endif

// ---- heap accounting: live bytes and their high-water mark ----

namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void Account(void* p) noexcept {
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}
void Unaccount(void* p) noexcept { g_live.fetch_sub(malloc_usable_size(p)); }
[[gnu::noinline]] void* Allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Account(p);
  return p;
}
[[gnu::noinline]] void Release(void* p) noexcept {
  if (p == nullptr) return;
  Unaccount(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The bytes the store itself writes after `records` saves of the catch panel.
std::string CatchLog(int records) {
  static const char* const kNames[] = {"Carp",   "鲫鱼",  "Northern pike",
                                       "草鱼王", "Perch", "大口黑鲈"};
  std::string out;
  auto record = [&](int i) {
    out += "\n[record" + std::to_string(i) + "]\n";
    out += std::string("Name=") + kNames[i % 6] + "\n";
    out += "Date=2026/" + std::to_string(1 + i % 12) + "/" + std::to_string(1 + i % 28) + "\n";
    out += "Weight=" + std::to_string(1 + i % 9) + "." + std::to_string(i % 100) + "\n";
  };
  if (records > 0) record(1);
  out += "\n[rawdata]\ncount=" + std::to_string(records) + "\n";
  for (int i = 2; i <= records; ++i) record(i);
  return out;
}

const std::string& Document(int records) {
  static std::map<int, std::string> cache;
  auto& doc = cache[records];
  if (doc.empty()) doc = CatchLog(records);
  return doc;
}

fs::path BenchDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("creel_ini_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void WriteFileFast(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)) + 1, '\0');
  std::size_t used = 0;
  for (ssize_t n; (n = ::read(fd, bytes.data() + used, bytes.size() - used)) > 0;) {
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

// Reference: split the buffer into lines with memchr (counts them).
std::size_t CountLines(const std::string& bytes) {
  std::size_t lines = 0;
  for (const char *p = bytes.data(), *end = p + bytes.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
       ++p) {
    ++lines;
  }
  return lines;
}

// The record sections of a document with `records` records, made before the timing.
const std::vector<std::string>& RecordSections(int records) {
  static std::map<int, std::vector<std::string>> cache;
  auto& names = cache[records];
  if (names.empty()) {
    for (int i = 1; i <= records; ++i) names.push_back("record" + std::to_string(i));
  }
  return names;
}

// Open from a string, then every value once; gives the bytes read (so nothing is optimised away).
std::size_t CreelParse(std::string text, const std::vector<std::string>& sections) {
  creel::INIParser ini;
  ini.OpenFromString(std::move(text));
  std::size_t bytes = static_cast<std::size_t>(ini.ReadValue("rawdata", "count", 0));
  for (const std::string& section : sections) {
    bytes += ini.ReadValue(section, "Name", "").size();
    bytes += ini.ReadValue(section, "Date", "").size();
    bytes += ini.ReadValue(section, "Weight", "").size();
  }
  return bytes;
}

#if CREEL_BENCH_SIMPLEINI
std::size_t SimpleIniParse(const std::string& text, const std::vector<std::string>& sections) {
  CSimpleIniA ini;
  ini.SetUnicode();
  ini.LoadData(text.data(), text.size());
  std::size_t bytes = static_cast<std::size_t>(ini.GetLongValue("rawdata", "count", 0));
  for (const std::string& section : sections) {
    for (const char* key : {"Name", "Date", "Weight"}) {
      bytes += std::strlen(ini.GetValue(section.c_str(), key, ""));
    }
  }
  return bytes;
}
#endif

#if CREEL_BENCH_INIH
using NestedMap = std::map<std::string, std::map<std::string, std::string>>;
int InihHandler(void* user, const char* section, const char* name, const char* value) {
  (*static_cast<NestedMap*>(user))[section][name] = value;
  return 1;
}
int InihBareHandler(void* user, const char*, const char*, const char* value) {
  *static_cast<std::size_t*>(user) += value[0] != '\0' ? 1 : 0;
  return 1;
}
std::size_t InihParse(const std::string& text) {
  NestedMap map;
  ini_parse_string(text.c_str(), InihHandler, &map);
  return map.size();
}
std::size_t InihBareParse(const std::string& text) {
  std::size_t values = 0;
  ini_parse_string(text.c_str(), InihBareHandler, &values);
  return values;
}
#endif

void Parse(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string& doc = Document(records);
  const std::vector<std::string>& sections = RecordSections(records);
  double creel = 0;
  double simple = 0;
  double inih = 0;
  double inihBare = 0;
  double lines = 0;
  int round = 0;
  for (auto _ : state) {
    auto mineSide = [&] {
      std::string copy = doc;  // the store takes its text by value; the copy is not timed
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(CreelParse(std::move(copy), sections));
      return Seconds(t0, Clock::now());
    };
    auto linesSide = [&] {
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(CountLines(doc));
      return Seconds(t0, Clock::now());
    };
    const auto [mine, split] = creel::bench::InTurn(round++, mineSide, linesSide);
    creel += mine;
    lines += split;
    state.SetIterationTime(mine);
    Clock::time_point t0;
    Clock::time_point t1;
#if CREEL_BENCH_SIMPLEINI
    t0 = Clock::now();
    benchmark::DoNotOptimize(SimpleIniParse(doc, sections));
    t1 = Clock::now();
    simple += Seconds(t0, t1);
#endif
#if CREEL_BENCH_INIH
    t0 = Clock::now();
    benchmark::DoNotOptimize(InihParse(doc));
    t1 = Clock::now();
    inih += Seconds(t0, t1);
    t0 = Clock::now();
    benchmark::DoNotOptimize(InihBareParse(doc));
    t1 = Clock::now();
    inihBare += Seconds(t0, t1);
#endif
    (void)t0;
    (void)t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double mb = static_cast<double>(doc.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(doc.size()) * state.iterations());
  state.counters["file_MB"] = mb;
  state.counters["creel_MBps"] = mb * n / creel;
  state.counters["memchr_lines_MBps"] = mb * n / lines;
  state.counters["of_memchr_ratio"] = lines / creel;  // target: at least 1/3
  if (simple > 0) {
    state.counters["simpleini_MBps"] = mb * n / simple;
    state.counters["vs_simpleini_ratio"] = simple / creel;
  }
  if (inih > 0) {
    state.counters["inih_map_MBps"] = mb * n / inih;
    state.counters["vs_inih_map_ratio"] = inih / creel;
    state.counters["inih_bare_MBps"] = mb * n / inihBare;
    state.counters["vs_inih_bare_ratio"] = inihBare / creel;
  }
}

// The highest N of the sections "recordN" (decimal digits only), as the add panel finds it.
long long HighestRecord(const creel::INIParser& ini) {
#if CREEL_BENCH_SECTION_NAMES
  // A store without the look-up: a walk over a copy of every name.
  long long last = 0;
  for (const std::string& name : ini.SectionNames()) {
    if (name.size() <= 6 || name.substr(0, 6) != "record") continue;
    long long number = 0;
    bool digits = true;
    for (const char c : name.substr(6)) {
      if (c < '0' || c > '9' || number > 1'000'000'000'000LL) {
        digits = false;
        break;
      }
      number = number * 10 + (c - '0');
    }
    if (digits) last = std::max(last, number);
  }
  return last;
#else
  return static_cast<long long>(ini.HighestSectionNumber("record", 2147483647));
#endif
}

void SaveOneCatch(const std::string& path) {
  creel::INIParser ini;
  ini.Open(path);
  const int count = static_cast<int>(
      std::max<long long>(ini.ReadValue("rawdata", "count", 0), HighestRecord(ini)) + 1);
  const std::string section = "record" + std::to_string(count);
  ini.WriteValue(section, "Name", "鲫鱼");
  ini.WriteValue(section, "Date", "2026/12/23");
  ini.WriteValue(section, "Weight", "1.25");
  ini.WriteValue("rawdata", "count", count);
  ini.Close();
}

// Reference: read the file, write a new one of the same size, sync it, rename it over the old.
void ReadWriteSyncRename(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::fsync(fd);
  ::close(fd);
  ::rename(temp.c_str(), path.c_str());
}

// The same and the folder's sync after the rename, which makes the rename itself durable (the
// store does it too).
void ReadWriteSyncRenameSyncFolder(const std::string& path) {
  ReadWriteSyncRename(path);
  const int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dir);
  ::close(dir);
}

#if CREEL_BENCH_SIMPLEINI
void SimpleIniSave(const std::string& path) {
  CSimpleIniA ini;
  ini.SetUnicode();
  ini.LoadFile(path.c_str());
  const long count = ini.GetLongValue("rawdata", "count", 0) + 1;
  const std::string section = "record" + std::to_string(count);
  ini.SetValue(section.c_str(), "Name", "鲫鱼");
  ini.SetValue(section.c_str(), "Date", "2026/12/23");
  ini.SetValue(section.c_str(), "Weight", "1.25");
  ini.SetLongValue("rawdata", "count", count);
  ini.SaveFile(path.c_str());
}
#endif

void SaveCatch(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string& doc = Document(records);
  const std::string path = (BenchDir() / ("save" + std::to_string(records) + ".ini")).string();
  double creel = 0;
  double plain = 0;
  double durable = 0;
  double simple = 0;
  int round = 0;
  auto timed = [&](auto&& save) {
    WriteFileFast(path, doc);
    const auto t0 = Clock::now();
    save(path);
    return Seconds(t0, Clock::now());
  };
  for (auto _ : state) {
    const auto [mine, floor, synced] = creel::bench::InRotation(
        round++, [&] { return timed(SaveOneCatch); }, [&] { return timed(ReadWriteSyncRename); },
        [&] { return timed(ReadWriteSyncRenameSyncFolder); });
    creel += mine;
    plain += floor;
    durable += synced;
    state.SetIterationTime(mine);
    Clock::time_point t0;
    Clock::time_point t1;
#if CREEL_BENCH_SIMPLEINI
    WriteFileFast(path, doc);
    t0 = Clock::now();
    SimpleIniSave(path);
    t1 = Clock::now();
    simple += Seconds(t0, t1);
#endif
    (void)t0;
    (void)t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["creel_ms"] = creel / n * 1e3;
  state.counters["read_write_sync_rename_ms"] = plain / n * 1e3;
  state.counters["vs_plain_io_ratio"] = creel / plain;
  state.counters["read_write_sync_rename_sync_folder_ms"] = durable / n * 1e3;
  state.counters["vs_durable_io_ratio"] = creel / durable;
  if (simple > 0) {
    state.counters["simpleini_ms"] = simple / n * 1e3;
    state.counters["simpleini_vs_plain_io"] = simple / plain;
  }
}

// The list's refresh: the count and the newest twenty records.
std::size_t ListNewest(const std::string& path) {
  creel::INIParser ini;
  ini.Open(path);
  const int count = ini.ReadValue("rawdata", "count", 0);
  std::size_t bytes = 0;
  for (int i = 0; i < 20 && i < count; ++i) {
    const std::string section = "record" + std::to_string(count - i);
    bytes += ini.ReadValue(section, "Date", "").size();
    bytes += ini.ReadValue(section, "Name", "").size();
    bytes += ini.ReadValue(section, "Weight", "").size();
  }
  ini.Close();
  return bytes;
}

void ListRefresh(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string path = (BenchDir() / ("list" + std::to_string(records) + ".ini")).string();
  WriteFileFast(path, Document(records));
  double creel = 0;
  double read = 0;
  int round = 0;
  for (auto _ : state) {
    const auto [mine, floor] = creel::bench::InTurn(
        round++,
        [&] {
          const auto t0 = Clock::now();
          benchmark::DoNotOptimize(ListNewest(path));
          return Seconds(t0, Clock::now());
        },
        [&] {
          const auto t0 = Clock::now();
          benchmark::DoNotOptimize(ReadFile(path));
          return Seconds(t0, Clock::now());
        });
    creel += mine;
    read += floor;
    state.SetIterationTime(mine);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["creel_ms"] = creel / n * 1e3;
  state.counters["read_file_ms"] = read / n * 1e3;
  state.counters["vs_read_file_ratio"] = creel / read;  // target: at most 3
}

// One save and the list after it on a million records (absolute: under 0.3 s).
void SaveAndList(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string& doc = Document(records);
  const std::string path = (BenchDir() / ("savelist" + std::to_string(records) + ".ini")).string();
  double total = 0;
  for (auto _ : state) {
    WriteFileFast(path, doc);
    const auto t0 = Clock::now();
    SaveOneCatch(path);
    benchmark::DoNotOptimize(ListNewest(path));
    const auto t1 = Clock::now();
    total += Seconds(t0, t1);
    state.SetIterationTime(Seconds(t0, t1));
  }
  state.counters["file_MB"] = static_cast<double>(doc.size()) / 1e6;
  state.counters["save_and_list_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
}

void PeakMemory(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string& doc = Document(records);
  const std::string path = (BenchDir() / ("memory" + std::to_string(records) + ".ini")).string();
  double worst = 0;
  double simpleWorst = 0;
  for (auto _ : state) {
    WriteFileFast(path, doc);
    std::size_t base = g_live.load();
    g_peak.store(base);
    SaveOneCatch(path);
    worst = std::max(worst, static_cast<double>(g_peak.load() - base));
#if CREEL_BENCH_SIMPLEINI
    WriteFileFast(path, doc);
    base = g_live.load();
    g_peak.store(base);
    SimpleIniSave(path);
    simpleWorst = std::max(simpleWorst, static_cast<double>(g_peak.load() - base));
#endif
  }
  const double size = static_cast<double>(doc.size());
  state.counters["file_MB"] = size / 1e6;
  state.counters["peak_heap_MB"] = worst / 1e6;
  state.counters["memory_over_file_ratio"] = worst / size;
  if (simpleWorst > 0) state.counters["simpleini_memory_over_file"] = simpleWorst / size;
}

BENCHMARK(Parse)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(SaveCatch)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(ListRefresh)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SaveAndList)->Arg(1000000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeakMemory)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(BenchDir(), ec);
  return 0;
}
