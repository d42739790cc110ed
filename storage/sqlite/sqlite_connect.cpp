#include "storage/sqlite/sqlite_connect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "host/console_log.h"

namespace creel {
namespace {

namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace

SqliteConnect::SqliteConnect(const std::string& dbPath) {
  // An existing file is opened as it is, never recreated.
  if (!FileExists(dbPath)) {
    (void)CreateDbSqlite(dbPath);
  }
  (void)ConnectDbSqlite(dbPath);
}

bool SqliteConnect::CreateDbSqlite(const std::string& dbpath) {
  try {
    if (dbpath.empty()) throw std::invalid_argument("the database path is empty");
    const fs::path directory = fs::absolute(fs::path(dbpath)).parent_path();
    if (!fs::is_directory(directory)) fs::create_directories(directory);
    // A zero-byte file is an empty database to SQLite; its header comes with the first change.
    // Opened for appending so that a file that appeared meanwhile is not truncated.
    std::FILE* file = std::fopen(dbpath.c_str(), "ab");
    if (file == nullptr) {
      const int error = errno;
      throw std::runtime_error("cannot create the file \"" + dbpath +
                               "\": " + std::strerror(error));
    }
    if (std::fclose(file) != 0) {
      const int error = errno;
      throw std::runtime_error("cannot create the file \"" + dbpath +
                               "\": " + std::strerror(error));
    }
    return true;
  } catch (const std::exception& e) {
    host::ConsoleLog::Error(std::string("数据库创建异常:") + e.what());
    return false;
  }
}

bool SqliteConnect::ConnectDbSqlite(const std::string& dbPath) {
  try {
    std::string text = sqlite::ConnectionText::Build(dbPath);
    sqlConn = sqlite::Connection(std::move(text));
    sqlConn.Open();
    return true;
  } catch (const std::exception& e) {
    host::ConsoleLog::Error(std::string("数据库连接异常:") + e.what());
    return false;
  }
}

void SqliteConnect::Dispose() { sqlConn.Close(); }

}  // namespace creel
