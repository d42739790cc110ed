// The table mapper's cost over the bare C API. Each pair runs the same statement on a database
// file of its own with the same settings (journal mode DELETE, synchronous NORMAL):
//   SelectById: "SELECT * FROM CharacterData where Id = 4" on a four-row table, the row turned
//               into a CharacterData (the mapper also writes its four console lines; the console
//               echo to standard error is off, as in the app's release runs without a terminal);
//   Insert:     one CharacterData row per call in autocommit, so each call is one transaction.
// Goals: the mapper within 1.3x of the C API for SelectById and within 1.1x for Insert.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/console_log.h"
#include "storage/sqlite/character_data.h"
#include "storage/sqlite/sql_db_command.h"

namespace {

namespace fs = std::filesystem;
using creel::CharacterData;
using creel::SqlDbCommand;

class BenchDir {
 public:
  BenchDir()
      : path_(fs::temp_directory_path() / ("creel-sqlite-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

const BenchDir& Dir() {
  static const BenchDir dir;
  return dir;
}

CharacterData Sample(int k) {
  CharacterData record;
  record.Name = "鲫鱼 " + std::to_string(k);
  record.Weight = 1.25 + k;
  record.Date = "2024/5/1";
  return record;
}

// A fresh file with the CharacterData table and `rows` rows, made through the mapper.
std::string MakeDatabase(const std::string& name, int rows) {
  const std::string path = Dir().File(name);
  fs::remove(path);
  SqlDbCommand mapper(path);
  mapper.CreateTable<CharacterData>();
  for (int k = 1; k <= rows; ++k) mapper.Insert(Sample(k));
  return path;
}

struct DbCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

DbPtr OpenDirect(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(db);
    throw std::runtime_error("cannot open " + path);
  }
  sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = NORMAL;", nullptr, nullptr,
               nullptr);
  return DbPtr(db);
}

std::optional<std::string> ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

std::optional<CharacterData> SelectDirect(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  const char sql[] = "SELECT * FROM CharacterData where Id = 4";
  sqlite3_prepare_v2(db, sql, sizeof sql, &stmt, nullptr);
  std::optional<CharacterData> record;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    CharacterData row;
    row.Name = ColumnText(stmt, 0);
    row.Weight = sqlite3_column_double(stmt, 1);
    row.Date = ColumnText(stmt, 2);
    row.Id = sqlite3_column_int64(stmt, 3);
    record = std::move(row);
  }
  sqlite3_finalize(stmt);
  return record;
}

int InsertDirect(sqlite3* db, const CharacterData& record) {
  sqlite3_stmt* stmt = nullptr;
  const char sql[] = "INSERT INTO CharacterData (Name,Weight,Date,Id) VALUES (?1,?2,?3,NULL)";
  sqlite3_prepare_v2(db, sql, sizeof sql, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, record.Name->c_str(), static_cast<int>(record.Name->size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_double(stmt, 2, record.Weight);
  sqlite3_bind_text(stmt, 3, record.Date->c_str(), static_cast<int>(record.Date->size()),
                    SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? sqlite3_changes(db) : -1;
}

void BM_SelectById_Mapper(benchmark::State& state) {
  SqlDbCommand mapper(MakeDatabase("select_mapper.db", 4));
  for (auto _ : state) {
    std::optional<CharacterData> record = mapper.SelectById<CharacterData>(4);
    if (!record) state.SkipWithError("no row 4");
    benchmark::DoNotOptimize(record);
  }
}

void BM_SelectById_CApi(benchmark::State& state) {
  DbPtr db = OpenDirect(MakeDatabase("select_capi.db", 4));
  for (auto _ : state) {
    std::optional<CharacterData> record = SelectDirect(db.get());
    if (!record) state.SkipWithError("no row 4");
    benchmark::DoNotOptimize(record);
  }
}

void BM_Insert_Mapper(benchmark::State& state) {
  SqlDbCommand mapper(MakeDatabase("insert_mapper.db", 0));
  const CharacterData record = Sample(7);
  for (auto _ : state) {
    if (mapper.Insert(record) != 1) state.SkipWithError("not inserted");
  }
}

void BM_Insert_CApi(benchmark::State& state) {
  DbPtr db = OpenDirect(MakeDatabase("insert_capi.db", 0));
  const CharacterData record = Sample(7);
  for (auto _ : state) {
    if (InsertDirect(db.get(), record) != 1) state.SkipWithError("not inserted");
  }
}

// Both sides alternately in one loop, each call timed on its own, so that the load of the
// machine falls on both alike; "ratio" is the mapper's time over the C API's.
template <class Mapper, class Direct>
void RunPair(benchmark::State& state, Mapper&& mapper, Direct&& direct) {
  using Clock = std::chrono::steady_clock;
  Clock::duration mapper_time{};
  Clock::duration direct_time{};
  bool mapper_first = true;  // the order alternates, so neither side always runs second
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (mapper_first)
      mapper();
    else
      direct();
    const auto t1 = Clock::now();
    if (mapper_first)
      direct();
    else
      mapper();
    const auto t2 = Clock::now();
    mapper_time += mapper_first ? t1 - t0 : t2 - t1;
    direct_time += mapper_first ? t2 - t1 : t1 - t0;
    mapper_first = !mapper_first;
  }
  const double n = static_cast<double>(state.iterations());
  const double mapper_us = std::chrono::duration<double, std::micro>(mapper_time).count() / n;
  const double direct_us = std::chrono::duration<double, std::micro>(direct_time).count() / n;
  state.counters["mapper_us"] = mapper_us;
  state.counters["capi_us"] = direct_us;
  state.counters["ratio"] = mapper_us / direct_us;
}

void BM_SelectById_Pair(benchmark::State& state) {
  SqlDbCommand mapper(MakeDatabase("pair_select_mapper.db", 4));
  DbPtr db = OpenDirect(MakeDatabase("pair_select_capi.db", 4));
  RunPair(
      state, [&] { benchmark::DoNotOptimize(mapper.SelectById<CharacterData>(4)); },
      [&] { benchmark::DoNotOptimize(SelectDirect(db.get())); });
}

void BM_Insert_Pair(benchmark::State& state) {
  SqlDbCommand mapper(MakeDatabase("pair_insert_mapper.db", 0));
  DbPtr db = OpenDirect(MakeDatabase("pair_insert_capi.db", 0));
  const CharacterData record = Sample(7);
  RunPair(
      state, [&] { benchmark::DoNotOptimize(mapper.Insert(record)); },
      [&] { benchmark::DoNotOptimize(InsertDirect(db.get(), record)); });
}

}  // namespace

BENCHMARK(BM_SelectById_Mapper);
BENCHMARK(BM_SelectById_CApi);
BENCHMARK(BM_Insert_Mapper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_CApi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectById_Pair);
BENCHMARK(BM_Insert_Pair)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  creel::host::ConsoleLog::SetEchoToStderr(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
