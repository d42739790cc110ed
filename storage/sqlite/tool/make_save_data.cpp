// Makes the shipped database save/SaveData.db: a CharacterData table defined by the table mapper
// and four sample catches with the keys 1 to 4. Run by the build; the file is written afresh each
// time (under a temporary name first, then moved into place, so that a failed run leaves no
// half-made database behind).
//
// Usage: creel_make_save_data OUTPUT
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "host/console_log.h"
#include "storage/sqlite/character_data.h"
#include "storage/sqlite/sql_db_command.h"

namespace {

struct SampleCatch {
  const char* name;
  double weight;
  const char* date;
};

constexpr SampleCatch kSamples[] = {
    {"鲫鱼", 0.45, "2024/4/6"},
    {"鲤鱼", 2.3, "2024/4/20"},
    {"草鱼", 3.75, "2024/5/1"},
    {"鲈鱼", 1.2, "2024/5/18"},
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "creel_make_save_data: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using creel::host::ConsoleLevel;
  using creel::host::ConsoleLog;
  if (argc != 2) return Fail("usage: creel_make_save_data OUTPUT");
  const fs::path output = argv[1];
  const fs::path temporary = output.string() + ".tmp";

  // Keep the build quiet: only the mapper's error lines are shown.
  ConsoleLog::SetEchoToStderr(false);
  const auto token = ConsoleLog::AddSink([](ConsoleLevel level, std::string_view text) {
    if (level == ConsoleLevel::Error) {
      std::fprintf(stderr, "error: %.*s\n", static_cast<int>(text.size()), text.data());
    }
  });

  int status = 0;
  try {
    std::error_code ec;
    fs::remove(temporary, ec);
    fs::remove(temporary.string() + "-journal", ec);
    {
      // The table does not exist yet in the fresh file, so CreateTable succeeds.
      creel::SqlDbCommand mapper(temporary.string());
      if (!mapper.sqlConn.IsOpen()) throw std::runtime_error("the database could not be opened");
      mapper.CreateTable<creel::CharacterData>();
      for (const SampleCatch& sample : kSamples) {
        creel::CharacterData record;
        record.Name = sample.name;
        record.Weight = sample.weight;
        record.Date = sample.date;
        if (mapper.Insert(record) != 1) throw std::runtime_error("a sample catch was not stored");
      }
      if (!mapper.SelectById<creel::CharacterData>(4)) {
        throw std::runtime_error("the sample catch with key 4 does not read back");
      }
      mapper.Dispose();
    }
    fs::rename(temporary, output);
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(temporary, ec);
    status = Fail(e.what());
  }
  ConsoleLog::RemoveSink(token);
  return status;
}
