#include "server/sqlite_feedback_store.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace creel::server {

namespace {

using sqlite::SqliteError;
using sqlite::Statement;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS feedback ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " received_at TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " text TEXT NOT NULL)";

sqlite::OpenOptions OptionsFor(FeedbackStore::OpenMode mode) {
  sqlite::OpenOptions options;
  options.create = mode == FeedbackStore::OpenMode::Create;
  options.setUtf8 = false;
  // A database that must exist is read as it is; a created one is switched to WAL.
  options.journal = mode == FeedbackStore::OpenMode::Create ? sqlite::JournalMode::Wal
                                                            : sqlite::JournalMode::Keep;
  options.sync = sqlite::SyncMode::Full;
  options.busyTimeout = std::chrono::milliseconds(5000);
  return options;
}

std::string OpenFailure(const sqlite::OpenError& e, const std::string& path,
                        FeedbackStore::OpenMode mode) {
  switch (e.FailedStep()) {
    case sqlite::OpenError::Step::JournalMode:
      return "cannot switch " + path + " to WAL mode: " + e.what();
    case sqlite::OpenError::Step::Synchronous:
      // Setting the level is the first read of the file; for a database that must exist, that
      // read is the check that the file can be read at all.
      if (mode == FeedbackStore::OpenMode::MustExist)
        return "cannot read " + path + ": " + e.what();
      return std::string("PRAGMA synchronous=FULL: ") + e.what();
    case sqlite::OpenError::Step::File:
    case sqlite::OpenError::Step::Encoding:
      break;
  }
  return "cannot open the feedback database " + path + ": " + e.what();
}

// Resets a statement when the scope ends: before a transaction declared earlier rolls back, and
// so that no text bound without a copy stays bound past the rows it points into.
class ResetOnExit {
 public:
  explicit ResetOnExit(Statement& statement) noexcept : statement_(statement) {}
  ~ResetOnExit() { statement_.Reset(); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  Statement& statement_;
};

}  // namespace

SqliteFeedbackStore::SqliteFeedbackStore(const std::string& path, OpenMode mode) : path_(path) {
  namespace fs = std::filesystem;
  if (mode == OpenMode::Create) {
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
  connection_ = sqlite::Connection(sqlite::ConnectionText::Build(path), OptionsFor(mode));
  try {
    connection_.Open();
  } catch (const sqlite::OpenError& e) {
    throw StoreError(OpenFailure(e, path, mode));
  }
  if (mode == OpenMode::MustExist) {
    // An existing file is only read as a feedback database if it is one; it is not changed.
    std::optional<Statement> table;
    try {
      table.emplace(connection_,
                    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'feedback'");
    } catch (const SqliteError& e) {
      throw StoreError("cannot read " + path + ": " + e.what());
    }
    bool found = false;
    try {
      found = table->Step();
    } catch (const SqliteError&) {
    }
    if (!found) throw StoreError(path + " is not a feedback database");
  } else {
    if (connection_.ReportedJournalMode() != "wal")
      throw StoreError("the database " + path + " refuses WAL mode");
    try {
      Statement schema(connection_, kSchema);
      (void)schema.Step();
    } catch (const SqliteError& e) {
      throw StoreError(std::string(kSchema) + ": " + e.what());
    }
  }
  try {
    insert_ = Statement(connection_,
                        "INSERT INTO feedback (received_at, sender, text) VALUES (?1, ?2, ?3)");
  } catch (const SqliteError& e) {
    throw StoreError(std::string("cannot prepare the feedback insert: ") + e.what());
  }
}

void SqliteFeedbackStore::InsertBatch(std::span<const FeedbackRecord> rows) {
  if (rows.empty()) return;
  const char* doing = "BEGIN IMMEDIATE";  // the step a failure is reported as
  try {
    sqlite::Transaction transaction(connection_, sqlite::Transaction::Kind::Immediate);
    {
      const ResetOnExit reset(insert_);
      for (const FeedbackRecord& row : rows) {
        insert_.Reset();
        doing = "cannot bind a feedback value";
        insert_.BindTextNoCopy(1, row.receivedAt);
        insert_.BindTextNoCopy(2, row.sender);
        insert_.BindTextNoCopy(3, row.text);
        doing = "cannot store feedback";
        (void)insert_.Step();
      }
    }
    doing = "COMMIT";
    transaction.Commit();
  } catch (const SqliteError& e) {
    // The transaction has been rolled back when it was begun.
    throw StoreError(std::string(doing) + ": " + e.what());
  }
}

std::vector<FeedbackRecord> SqliteFeedbackStore::List() const {
  std::vector<FeedbackRecord> rows;
  try {
    Statement select(connection_, "SELECT id, received_at, sender, text FROM feedback ORDER BY id");
    while (select.Step()) {
      FeedbackRecord row;
      row.id = select.ColumnInt64(0);
      row.receivedAt = select.ColumnText(1);
      row.sender = select.ColumnText(2);
      row.text = select.ColumnText(3);
      rows.push_back(std::move(row));
    }
  } catch (const SqliteError& e) {
    throw StoreError(std::string("cannot read the feedback: ") + e.what());
  }
  return rows;
}

std::int64_t SqliteFeedbackStore::Count() const {
  try {
    Statement count(connection_, "SELECT count(*) FROM feedback");
    if (!count.Step()) throw SqliteError("no row");
    return count.ColumnInt64(0);
  } catch (const SqliteError& e) {
    throw StoreError(std::string("cannot count the feedback: ") + e.what());
  }
}

}  // namespace creel::server
