// SqliteFeedbackStore: the feedback database in one SQLite file, the embedded default store.
//
// The database runs in WAL mode with synchronous=FULL, so a committed batch is on disk when
// InsertBatch returns. Every statement is prepared with bound parameters.
// The store owns its connection and closes it when destroyed. Not thread-safe: one thread at a
// time may use a store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/feedback_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace creel::server {

class SqliteFeedbackStore final : public FeedbackStore {
 public:
  explicit SqliteFeedbackStore(const std::string& path, OpenMode mode = OpenMode::Create);
  ~SqliteFeedbackStore() override;

  void InsertBatch(std::span<const FeedbackRecord> rows) override;
  [[nodiscard]] std::vector<FeedbackRecord> List() const override;
  [[nodiscard]] std::int64_t Count() const override;
  [[nodiscard]] bool CanHold(std::string_view) const noexcept override { return true; }
  [[nodiscard]] std::string Description() const override { return path_; }
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

 private:
  void Close() noexcept;
  void Exec(const char* sql) const;

  std::string path_;
  sqlite3* db_ = nullptr;           // owned; closed by Close()
  sqlite3_stmt* insert_ = nullptr;  // owned; finalized by Close()
};

}  // namespace creel::server
