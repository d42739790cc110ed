// FeedbackStore: where the feedback server keeps the messages it has received. Two back ends
// implement it: SqliteFeedbackStore (one file, the embedded default) and PostgresFeedbackStore
// (a PostgreSQL database that several servers may share). The commit queue and `list` use only
// this interface.
//
// The table "feedback" holds one row per stored message: id, the time it was received (UTC,
// ISO-8601), the sender's address and the text. InsertBatch is all or nothing: when it returns,
// the whole batch is committed durably; when it throws StoreError, none of it is kept.
// A store owns its connection. Not thread-safe: one thread at a time may use a store (the
// server's commit thread owns its own; `list` opens another); only CanHold, which reads no
// state, may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace creel::server {

struct FeedbackRecord {
  std::int64_t id = 0;     // assigned by the database; ignored by InsertBatch
  std::string receivedAt;  // e.g. "2026-05-01T08:30:00.123Z"
  std::string sender;      // e.g. "127.0.0.1:50312"
  std::string text;
};

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FeedbackStore {
 public:
  enum class OpenMode {
    Create,     // create the database (a file and its folders, or the table) when missing
    MustExist,  // fail with StoreError when there is no feedback table; change nothing
  };

  virtual ~FeedbackStore() = default;
  FeedbackStore(const FeedbackStore&) = delete;
  FeedbackStore& operator=(const FeedbackStore&) = delete;

  // Inserts every row in one transaction and commits it durably; on failure nothing of the
  // batch is kept and StoreError is thrown.
  virtual void InsertBatch(std::span<const FeedbackRecord> rows) = 0;
  // Every stored row, oldest first.
  [[nodiscard]] virtual std::vector<FeedbackRecord> List() const = 0;
  [[nodiscard]] virtual std::int64_t Count() const = 0;
  // Whether a text can be stored at all (PostgreSQL's text cannot hold a NUL character). A text
  // that cannot is never put in a batch, so that it cannot fail the others' commit.
  [[nodiscard]] virtual bool CanHold(std::string_view text) const noexcept = 0;
  // What the store is, for log lines: a file path, or a database without its password.
  [[nodiscard]] virtual std::string Description() const = 0;

 protected:
  FeedbackStore() = default;
};

// Whether `location` is a PostgreSQL connection URI (postgresql://... or postgres://...) rather
// than a file path.
[[nodiscard]] bool IsPostgresUri(std::string_view location) noexcept;

// Opens the store `location` names: a PostgreSQL URI or an SQLite file path.
[[nodiscard]] std::unique_ptr<FeedbackStore> OpenFeedbackStore(
    const std::string& location, FeedbackStore::OpenMode mode = FeedbackStore::OpenMode::Create);

// The current time, UTC, as ISO-8601 with milliseconds: "2026-05-01T08:30:00.123Z".
[[nodiscard]] std::string UtcTimestamp();

}  // namespace creel::server
