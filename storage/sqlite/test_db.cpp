/*
 * One keyed read at the first frame shows whether file, table and record are all in place.
 */
#include "storage/sqlite/test_db.h"

#include <filesystem>

#include "host/console_log.h"
#include "host/platform.h"
#include "storage/sqlite/character_data.h"
#include "storage/sqlite/sql_db_command.h"

namespace creel {

void TestDb::WhenFirstFrame() { TestConnectDb(); }

void TestDb::TestConnectDb() {
  // The shipped database ("save" in lower case), not the catch log's save directory.
  const std::string path = host::Paths::ShippedData() + "/save/SaveData.db";
  const std::string persistent = host::Paths::PersistentData();
  // An empty path also counts as not existing, so it is ruled out before create_directories.
  if (!persistent.empty() && !std::filesystem::exists(persistent)) {
    std::filesystem::create_directories(persistent);
  }
  // A missing file is created empty here, so the read below fails on the absent table instead of
  // logging "Null".
  SqlDbCommand command(path);
  const std::optional<CharacterData> record = command.SelectById<CharacterData>(4);
  host::ConsoleLog::Info(record ? "CharacterData" : "Null");
}

}  // namespace creel
