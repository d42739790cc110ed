#include "server/sqlite_feedback_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace creel::server {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS feedback ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " received_at TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " text TEXT NOT NULL)";

std::string Message(sqlite3* db, const std::string& what) {
  return what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// Finalizes a statement when it goes out of scope.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

void BindText(sqlite3* db, sqlite3_stmt* stmt, int index, const std::string& value) {
  if (sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    throw StoreError(Message(db, "cannot bind a feedback value"));
  }
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

SqliteFeedbackStore::SqliteFeedbackStore(const std::string& path, OpenMode mode) : path_(path) {
  namespace fs = std::filesystem;
  int flags = SQLITE_OPEN_READWRITE;
  if (mode == OpenMode::Create) {
    flags |= SQLITE_OPEN_CREATE;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) throw StoreError("cannot create the folder " + parent.string() + ": " + ec.message());
    }
  } else {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw StoreError("no feedback database at " + path);
  }
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string message = Message(db_, "cannot open the feedback database " + path);
    Close();
    throw StoreError(message);
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    if (mode == OpenMode::MustExist) {
      // An existing file is only read as a feedback database if it is one; it is not changed.
      Statement table;
      if (sqlite3_prepare_v2(
              db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'feedback'", -1,
              &table.stmt, nullptr) != SQLITE_OK) {
        throw StoreError(Message(db_, "cannot read " + path));
      }
      if (sqlite3_step(table.stmt) != SQLITE_ROW)
        throw StoreError(path + " is not a feedback database");
    } else {
      Statement wal;
      if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &wal.stmt, nullptr) != SQLITE_OK ||
          sqlite3_step(wal.stmt) != SQLITE_ROW) {
        throw StoreError(Message(db_, "cannot switch " + path + " to WAL mode"));
      }
      if (ColumnText(wal.stmt, 0) != "wal")
        throw StoreError("the database " + path + " refuses WAL mode");
      Exec(kSchema);
    }
    Exec("PRAGMA synchronous=FULL");
    if (sqlite3_prepare_v2(db_,
                           "INSERT INTO feedback (received_at, sender, text) VALUES (?1, ?2, ?3)",
                           -1, &insert_, nullptr) != SQLITE_OK) {
      throw StoreError(Message(db_, "cannot prepare the feedback insert"));
    }
  } catch (...) {
    Close();
    throw;
  }
}

SqliteFeedbackStore::~SqliteFeedbackStore() { Close(); }

void SqliteFeedbackStore::Close() noexcept {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void SqliteFeedbackStore::Exec(const char* sql) const {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message =
        std::string(sql) + ": " + (error != nullptr ? error : sqlite3_errmsg(db_));
    sqlite3_free(error);
    throw StoreError(message);
  }
}

void SqliteFeedbackStore::InsertBatch(std::span<const FeedbackRecord> rows) {
  if (rows.empty()) return;
  Exec("BEGIN IMMEDIATE");
  try {
    for (const FeedbackRecord& row : rows) {
      sqlite3_reset(insert_);
      sqlite3_clear_bindings(insert_);
      BindText(db_, insert_, 1, row.receivedAt);
      BindText(db_, insert_, 2, row.sender);
      BindText(db_, insert_, 3, row.text);
      if (sqlite3_step(insert_) != SQLITE_DONE)
        throw StoreError(Message(db_, "cannot store feedback"));
    }
    sqlite3_reset(insert_);
    Exec("COMMIT");
  } catch (...) {
    sqlite3_reset(insert_);
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<FeedbackRecord> SqliteFeedbackStore::List() const {
  Statement select;
  if (sqlite3_prepare_v2(db_, "SELECT id, received_at, sender, text FROM feedback ORDER BY id", -1,
                         &select.stmt, nullptr) != SQLITE_OK) {
    throw StoreError(Message(db_, "cannot read the feedback"));
  }
  std::vector<FeedbackRecord> rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
    FeedbackRecord row;
    row.id = sqlite3_column_int64(select.stmt, 0);
    row.receivedAt = ColumnText(select.stmt, 1);
    row.sender = ColumnText(select.stmt, 2);
    row.text = ColumnText(select.stmt, 3);
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) throw StoreError(Message(db_, "cannot read the feedback"));
  return rows;
}

std::int64_t SqliteFeedbackStore::Count() const {
  Statement count;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM feedback", -1, &count.stmt, nullptr) !=
          SQLITE_OK ||
      sqlite3_step(count.stmt) != SQLITE_ROW) {
    throw StoreError(Message(db_, "cannot count the feedback"));
  }
  return sqlite3_column_int64(count.stmt, 0);
}

}  // namespace creel::server
