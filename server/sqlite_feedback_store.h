// SqliteFeedbackStore: the feedback database in one SQLite file, the embedded default store,
// written against storage/sqlite's access layer.
//
// The database runs in WAL mode with synchronous=FULL, so a committed batch is on disk when
// InsertBatch returns; a lock held by another connection is waited for up to 5 s. Every statement
// is fixed text with bound parameters. The store owns its connection and its prepared insert and
// closes both when destroyed. Not thread-safe: one thread at a time may use a store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/feedback_store.h"
#include "storage/sqlite/sqlite_access.h"

namespace creel::server {

class SqliteFeedbackStore final : public FeedbackStore {
 public:
  // Create: makes the file's folders and the file when missing, switches it to WAL mode and
  // creates the table. MustExist: opens an existing file as it is (its journal mode untouched)
  // and refuses one without the feedback table; creates nothing. Throws StoreError naming the
  // step that failed and the path ("cannot create the folder ...", "no feedback database at
  // ...", "cannot open the feedback database ...", "... is not a feedback database", ...).
  explicit SqliteFeedbackStore(const std::string& path, OpenMode mode = OpenMode::Create);

  // One IMMEDIATE transaction with the one prepared insert run for each row, then COMMIT. On any
  // failure the transaction is rolled back and StoreError says which step failed ("BEGIN
  // IMMEDIATE: ...", "cannot bind a feedback value: ...", "cannot store feedback: ...",
  // "COMMIT: ..."). The texts are bound without a copy: `rows` must not change during the call.
  void InsertBatch(std::span<const FeedbackRecord> rows) override;
  // Throws StoreError "cannot read the feedback: ...".
  [[nodiscard]] std::vector<FeedbackRecord> List() const override;
  // Throws StoreError "cannot count the feedback: ...".
  [[nodiscard]] std::int64_t Count() const override;
  // SQLite stores every text, NUL bytes included.
  [[nodiscard]] bool CanHold(std::string_view) const noexcept override { return true; }
  [[nodiscard]] std::string Description() const override { return path_; }
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
  sqlite::Connection connection_;
  sqlite::Statement insert_;  // prepared once; declared after the connection, so ended first
};

}  // namespace creel::server
