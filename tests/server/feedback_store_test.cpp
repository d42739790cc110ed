#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "server/sqlite_feedback_store.h"
#include "tests/server/server_test_support.h"

namespace creel::server {
namespace {

using testing::TempDir;

FeedbackRecord Row(std::string text, std::string sender = "127.0.0.1:4000") {
  FeedbackRecord r;
  r.receivedAt = UtcTimestamp();
  r.sender = std::move(sender);
  r.text = std::move(text);
  return r;
}

std::string Pragma(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  std::string value;
  if (sqlite3_step(stmt) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

TEST(FeedbackStore, KeepsBatchesAcrossReopenInOrder) {
  TempDir dir;
  const std::string path = dir.File("nested/folders/feedback.db");
  {
    SqliteFeedbackStore store(path);  // creates the folders
    store.InsertBatch(std::vector{Row("one"), Row("two")});
    store.InsertBatch(std::vector{Row("three", "[::1]:5")});
    EXPECT_EQ(store.Count(), 3);
  }
  SqliteFeedbackStore again(path, FeedbackStore::OpenMode::MustExist);
  const auto rows = again.List();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "one");
  EXPECT_EQ(rows[1].text, "two");
  EXPECT_EQ(rows[2].text, "three");
  EXPECT_EQ(rows[2].sender, "[::1]:5");
  EXPECT_LT(rows[0].id, rows[1].id);
  EXPECT_TRUE(
      std::regex_match(rows[0].receivedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << rows[0].receivedAt;
  EXPECT_EQ(Pragma(path, "PRAGMA journal_mode"), "wal");
}

TEST(FeedbackStore, StoresAnyTextVerbatimThroughBoundParameters) {
  TempDir dir;
  SqliteFeedbackStore store(dir.File("f.db"));
  const std::vector<std::string> texts = {"'); DROP TABLE feedback; --", "say \"hi\"", "",
                                          std::string("nul\0inside", 10), "鱼很大 🐟"};
  std::vector<FeedbackRecord> rows;
  for (const auto& t : texts) rows.push_back(Row(t));
  store.InsertBatch(rows);
  const auto stored = store.List();
  ASSERT_EQ(stored.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(stored[i].text, texts[i]);
}

TEST(FeedbackStore, MissingFileOrForeignDatabaseIsAnErrorWhenItMustExist) {
  TempDir dir;
  EXPECT_THROW(SqliteFeedbackStore(dir.File("absent.db"), FeedbackStore::OpenMode::MustExist),
               StoreError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent.db")));

  const std::string other = dir.File("other.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE catches (name TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  try {
    SqliteFeedbackStore store(other, FeedbackStore::OpenMode::MustExist);
    FAIL() << "read a foreign database as feedback";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a feedback database"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Pragma(other, "PRAGMA journal_mode"), "delete") << "a foreign file is left as it was";
  EXPECT_EQ(Pragma(other, "SELECT count(*) FROM sqlite_master"), "1");
}

TEST(FeedbackStore, UnusableFileIsAClearError) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("a-folder.db"));
  try {
    SqliteFeedbackStore store(dir.File("a-folder.db"));
    FAIL() << "opened a folder as a database";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("a-folder.db"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace creel::server
