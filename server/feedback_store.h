// FeedbackStore: the feedback database, one SQLite connection to one file.
//
// The table "feedback" holds one row per stored message: id, the time it was received (UTC,
// ISO-8601), the sender's address and the text. The database runs in WAL mode with
// synchronous=FULL, so a committed batch is on disk when InsertBatch returns. Every statement is
// prepared with bound parameters.
// The store owns its connection and closes it when destroyed. Not thread-safe: one thread at a
// time may use a store (the server's commit thread owns its own; `list` opens another).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace creel::server {

struct FeedbackRecord {
  std::int64_t id = 0;        // assigned by the database; ignored by InsertBatch
  std::string receivedAt;     // e.g. "2026-05-01T08:30:00.123Z"
  std::string sender;         // e.g. "127.0.0.1:50312"
  std::string text;
};

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FeedbackStore {
 public:
  enum class OpenMode {
    Create,        // create the file and its folders when missing
    MustExist,     // fail with StoreError when the file is missing or holds no feedback table
  };

  explicit FeedbackStore(const std::string& path, OpenMode mode = OpenMode::Create);
  ~FeedbackStore();
  FeedbackStore(const FeedbackStore&) = delete;
  FeedbackStore& operator=(const FeedbackStore&) = delete;
  FeedbackStore(FeedbackStore&& other) noexcept;
  FeedbackStore& operator=(FeedbackStore&& other) noexcept;

  // Inserts every row in one transaction and commits it to disk; on failure nothing of the batch
  // is kept and StoreError is thrown.
  void InsertBatch(std::span<const FeedbackRecord> rows);

  // Every stored row, oldest first.
  [[nodiscard]] std::vector<FeedbackRecord> List() const;
  [[nodiscard]] std::int64_t Count() const;
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

 private:
  void Close() noexcept;
  void Exec(const char* sql) const;

  std::string path_;
  sqlite3* db_ = nullptr;            // owned; closed by Close()
  sqlite3_stmt* insert_ = nullptr;   // owned; finalized by Close()
};

// The current time, UTC, as ISO-8601 with milliseconds: "2026-05-01T08:30:00.123Z".
[[nodiscard]] std::string UtcTimestamp();

}  // namespace creel::server
