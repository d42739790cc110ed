// PostgresFeedbackStore: the feedback table in a PostgreSQL database, through libpq, so that
// several servers (on one machine or many) can share one store.
//
// The location is a libpq connection URI (postgresql://... or postgres://...); everything libpq
// documents for it works (a socket folder as host, PGPASSFILE, sslmode and the rest). The store
// creates the table when missing (under an advisory lock, so that servers starting together do
// not race), sends every value as a bound parameter and commits each batch in one transaction
// with synchronous_commit on (raised from off when a database has it off): a batch of up to
// 8,192 rows is one INSERT in its own implicit transaction, one round trip to the database,
// whose answer comes once the commit has returned.
// When the connection is lost the batch in hand fails (or, if nothing of it was sent yet, is
// tried once more on a fresh connection); later batches reconnect first, with a back-off that
// starts at `firstRetry` and doubles up to `maxRetry` between attempts; a batch that comes while
// the back-off runs fails at once. Description and every error message leave the password out.
// The store owns its connection (closed when destroyed). Not thread-safe: one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/feedback_store.h"

struct pg_conn;

namespace creel::server {

struct PostgresRetry {
  std::chrono::milliseconds first{100};
  std::chrono::milliseconds max{5000};
};

class PostgresFeedbackStore final : public FeedbackStore {
 public:
  // Connects, and in Create mode creates the table; throws StoreError (without the password)
  // when the URI is bad, the login is refused or the database cannot be used.
  explicit PostgresFeedbackStore(std::string uri, OpenMode mode = OpenMode::Create,
                                 PostgresRetry retry = {});
  ~PostgresFeedbackStore() override;

  void InsertBatch(std::span<const FeedbackRecord> rows) override;
  [[nodiscard]] std::vector<FeedbackRecord> List() const override;
  [[nodiscard]] std::int64_t Count() const override;
  [[nodiscard]] bool CanHold(std::string_view text) const noexcept override;
  [[nodiscard]] std::string Description() const override { return description_; }
  // Whether a connection is open now (tests).
  [[nodiscard]] bool Connected() const noexcept;

 private:
  struct ConnectionDeleter {
    void operator()(pg_conn* conn) const noexcept;
  };
  using Connection = std::unique_ptr<pg_conn, ConnectionDeleter>;
  using Clock = std::chrono::steady_clock;

  [[nodiscard]] Connection Connect() const;
  // A usable connection: the open one, or a new one when the back-off allows; else StoreError.
  pg_conn& Usable() const;
  void ConnectionLost() const noexcept;
  void InsertOnce(pg_conn& conn, std::span<const FeedbackRecord> rows, bool& sentCommit);
  [[nodiscard]] static bool SaidSomethingWhileIdle(pg_conn& conn) noexcept;

  std::string uri_;
  std::string description_;  // "postgresql database feedback on /run/postgresql as creel"
  const PostgresRetry retry_;
  mutable Connection conn_;
  mutable Clock::time_point nextAttempt_{};
  mutable std::chrono::milliseconds delay_;
  // Reused by every batch: the statement and its parameters.
  std::string sql_;
  std::vector<const char*> values_;
};

// "postgresql database <dbname> on <host>[:<port>] as <user>" for a URI, never its password;
// throws StoreError for a URI libpq cannot read.
[[nodiscard]] std::string DescribePostgresUri(const std::string& uri);
// The URI with its password (user:PASSWORD@ or password=...) replaced by "***".
[[nodiscard]] std::string MaskPostgresPassword(std::string_view uri);

}  // namespace creel::server
