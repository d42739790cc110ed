// SqliteConnect: ties one object to one SQLite database file. The constructor creates the file
// (and any missing directories on the way to it) when none exists, then opens a connection that
// stays open until Dispose or the object's end. Neither step stops construction: each failure is
// written to the console log as one error line ("数据库创建异常:" / "数据库连接异常:" followed
// by the failure's message), and statements on a connection that did not open fail later.
//
// Ownership: owns `sqlConn` (stored before it is opened, so after a failed opening it holds a
// closed connection). The base of the table mapper SqlDbCommand; not copyable or movable, since
// the mapper's command refers to `sqlConn`.
// Threads: one thread at a time (the main thread in the app).
#pragma once

#include <string>

#include "storage/sqlite/sqlite_access.h"

namespace creel {

class SqliteConnect {
 public:
  explicit SqliteConnect(const std::string& dbPath);
  SqliteConnect(const SqliteConnect&) = delete;
  SqliteConnect& operator=(const SqliteConnect&) = delete;

  // Closes and releases the connection; later statements on it fail.
  void Dispose();

  sqlite::Connection sqlConn;

 private:
  bool CreateDbSqlite(const std::string& dbpath);
  bool ConnectDbSqlite(const std::string& dbPath);
};

}  // namespace creel
