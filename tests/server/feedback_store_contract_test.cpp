// What every FeedbackStore promises, run over each back end: SQLite on a real file, PostgreSQL
// on a database of its own in the process's throw-away cluster (skipped when the PostgreSQL
// server binaries are not installed). What only one back end does is tested beside it
// (feedback_store_test.cpp, postgres_test.cpp).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "server/feedback_store.h"
#include "tests/server/postgres_environment.h"
#include "tests/server/server_test_support.h"

namespace creel::server {
namespace {

using testing::PostgresCluster;
using testing::PostgresEnvironment;
using testing::TempDir;

using testing::Row;

// A back end for the suite: where its store lives, and SQL run beside the store, as another
// program on the same database would.
class SqliteBackend {
 public:
  [[nodiscard]] static std::string SkipReason() { return {}; }
  // A trigger that refuses the text 'poison' with the message "refused".
  static constexpr const char* kRefusePoison =
      "CREATE TRIGGER refuse BEFORE INSERT ON feedback WHEN NEW.text = 'poison'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END";

  [[nodiscard]] std::string Location() const { return path_; }
  [[nodiscard]] std::string RefusedMessage() const { return "cannot store feedback: refused"; }
  // Runs sql on a connection of its own; the first value of the first row (or empty).
  std::string Exec(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open(path_.c_str(), &db) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      else if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
  }
  [[nodiscard]] bool HasTable(const std::string& name) const {
    if (!std::filesystem::exists(path_)) return false;
    return Exec("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + name +
                "'") == "1";
  }

 private:
  TempDir dir_;
  std::string path_ = dir_.File("feedback.db");
};

class PostgresBackend {
 public:
  [[nodiscard]] static std::string SkipReason() { return PostgresEnvironment::SkipReason(); }
  static constexpr const char* kRefusePoison =
      "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
      " IF NEW.text = 'poison' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$;"
      " CREATE TRIGGER refuse BEFORE INSERT ON feedback FOR EACH ROW EXECUTE FUNCTION refuse()";

  [[nodiscard]] std::string Location() const { return uri_; }
  [[nodiscard]] std::string RefusedMessage() const {
    return "postgresql database " + database_ + " on " + cluster_.Folder().string() +
           " as postgres: cannot store feedback: ERROR:  refused CONTEXT:  PL/pgSQL function "
           "refuse() line 1 at RAISE";
  }
  std::string Exec(const std::string& sql) const { return cluster_.Exec(database_, sql); }
  [[nodiscard]] bool HasTable(const std::string& name) const {
    return Exec("SELECT count(*) FROM pg_tables WHERE tablename = '" + name + "'") == "1";
  }

 private:
  PostgresCluster& cluster_ = PostgresEnvironment::Cluster();
  std::string database_ = cluster_.CreateDatabase();
  std::string uri_ = cluster_.Uri(database_);
};

template <typename Backend>
class FeedbackStoreContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = Backend::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    backend.emplace();
  }
  [[nodiscard]] std::unique_ptr<FeedbackStore> Open(
      FeedbackStore::OpenMode mode = FeedbackStore::OpenMode::Create) const {
    return OpenFeedbackStore(backend->Location(), mode);
  }
  [[nodiscard]] std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& row : Open(FeedbackStore::OpenMode::MustExist)->List())
      texts.push_back(row.text);
    return texts;
  }

  std::optional<Backend> backend;
};

class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, SqliteBackend> ? "Sqlite" : "Postgres";
  }
};

using Backends = ::testing::Types<SqliteBackend, PostgresBackend>;
TYPED_TEST_SUITE(FeedbackStoreContract, Backends, BackendNames);

TYPED_TEST(FeedbackStoreContract, KeepsBatchesInOrderAcrossReopen) {
  EXPECT_THROW((void)this->Open(FeedbackStore::OpenMode::MustExist), StoreError);
  EXPECT_FALSE(this->backend->HasTable("feedback")) << "a store that must exist creates nothing";
  {
    const auto store = this->Open();
    store->InsertBatch(std::vector{Row("one"), Row("two")});
    store->InsertBatch(std::vector{Row("three", "[::1]:5")});
    EXPECT_EQ(store->Count(), 3);
  }
  {
    const auto again = this->Open(FeedbackStore::OpenMode::MustExist);
    const auto rows = again->List();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "one");
    EXPECT_EQ(rows[1].text, "two");
    EXPECT_EQ(rows[2].text, "three");
    EXPECT_EQ(rows[0].sender, "127.0.0.1:4000");
    EXPECT_EQ(rows[2].sender, "[::1]:5");
    EXPECT_LT(rows[0].id, rows[1].id);
    EXPECT_LT(rows[1].id, rows[2].id);
    EXPECT_TRUE(std::regex_match(rows[0].receivedAt,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << rows[0].receivedAt;
  }
  // Opened to create again, a store that is there keeps what it holds. Many rows in one batch
  // (several statements of one transaction on PostgreSQL) keep their order.
  const auto store = this->Open();
  std::vector<FeedbackRecord> many;
  for (int i = 0; i < 2500; ++i) many.push_back(Row("many " + std::to_string(i)));
  store->InsertBatch(many);
  EXPECT_EQ(store->Count(), 2503);
  const auto rows = store->List();
  ASSERT_EQ(rows.size(), 2503u);
  EXPECT_EQ(rows[2].text, "three");
  EXPECT_EQ(rows[3].text, "many 0");
  EXPECT_EQ(rows.back().text, "many 2499");
}

TYPED_TEST(FeedbackStoreContract, StoresHostileTextsVerbatimThroughBoundParameters) {
  const auto store = this->Open();
  const std::vector<std::string> texts = {
      "'); DROP TABLE feedback; --",     "say \"hi\" it's", "",
      "$1 $2 \\x00 E'\\\\' %s ?1 :name", "鱼很大 🐟",        std::string(10 << 20, 'z')};
  std::vector<FeedbackRecord> rows;
  for (const auto& t : texts) {
    EXPECT_TRUE(store->CanHold(t));
    rows.push_back(Row(t));
  }
  store->InsertBatch(rows);
  const auto stored = store->List();
  ASSERT_EQ(stored.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(stored[i].text, texts[i]) << i;
  EXPECT_TRUE(this->backend->HasTable("feedback"));
}

TYPED_TEST(FeedbackStoreContract, AForeignDatabaseIsAnErrorWhenItMustExistAndIsLeftAlone) {
  this->backend->Exec("CREATE TABLE catches (name TEXT)");
  try {
    (void)this->Open(FeedbackStore::OpenMode::MustExist);
    FAIL() << "read a foreign database as feedback";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a feedback database"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(this->backend->HasTable("feedback"));
  EXPECT_TRUE(this->backend->HasTable("catches"));
}

// A row refused in the middle of a batch: the rows before it are not kept either, and the
// transaction is gone, so that the next batch can start its own.
TYPED_TEST(FeedbackStoreContract, ARowRefusedMidBatchTakesTheWholeBatchBack) {
  const auto store = this->Open();
  store->InsertBatch(std::vector{Row("before")});
  this->backend->Exec(TypeParam::kRefusePoison);
  try {
    store->InsertBatch(std::vector{Row("first"), Row("poison"), Row("third")});
    FAIL() << "stored a refused row";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()), this->backend->RefusedMessage());
  }
  EXPECT_EQ(store->Count(), 1);
  store->InsertBatch(std::vector{Row("next")});
  EXPECT_EQ(this->Texts(), (std::vector<std::string>{"before", "next"}));
}

}  // namespace
}  // namespace creel::server
