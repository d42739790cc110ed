#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "server/sqlite_feedback_store.h"
#include "tests/server/server_test_support.h"
#include "tests/support/file_size_limit.h"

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

// Runs sql on a second connection of its own, as another program on the same file would; returns
// SQLite's result code.
int ExecElsewhere(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // SQLite opens the file read-write and creates it if absent, which is how tests make a foreign
  // database from nothing.
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  // Runs after a failed open too: SQLite usually hands out a handle even then, and closing a null
  // one does nothing.
  sqlite3_close(db);
  return rc;
}

std::string Pragma(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  std::string value;
  if (sqlite3_step(stmt) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  // The statement must go first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

TEST(FeedbackStore, KeepsBatchesAcrossReopenInOrder) {
  TempDir dir;
  const std::string path = dir.File("nested/folders/feedback.db");
  {
    // This store is destroyed at the end of the block, so what the second one lists can only come
    // from the file.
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
  // WAL mode is recorded in the database file itself, so a separate connection sees it.
  EXPECT_EQ(Pragma(path, "PRAGMA journal_mode"), "wal");
}

TEST(FeedbackStore, StoresAnyTextVerbatimThroughBoundParameters) {
  TempDir dir;
  SqliteFeedbackStore store(dir.File("f.db"));
  // The explicit length 10 counts 3 letters, the NUL and 6 more letters; without it the string
  // would end at "nul" and the test would prove nothing about embedded NULs.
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
  // A plain SQLite open would leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent.db")));

  const std::string other = dir.File("other.db");
  ASSERT_EQ(ExecElsewhere(other, "CREATE TABLE catches (name TEXT)"), SQLITE_OK);
  try {
    SqliteFeedbackStore store(other, FeedbackStore::OpenMode::MustExist);
    FAIL() << "read a foreign database as feedback";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a feedback database"), std::string::npos)
        << e.what();
  }
  // "delete" is SQLite's default journal mode. A switch to WAL before the check for a feedback
  // table would persist in the other program's file and show here.
  EXPECT_EQ(Pragma(other, "PRAGMA journal_mode"), "delete") << "a foreign file is left as it was";
  // The one entry is the catches table; a feedback table added by the store would raise the count.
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

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // store opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// What `list` and the server print when a store cannot be opened: the step that failed and the
// file, then SQLite's or the file system's own words.
TEST(FeedbackStore, EachFailedOpenSaysWhatFailedAndWhere) {
  using Mode = FeedbackStore::OpenMode;
  struct Case {
    const char* name;
    const char* file;  // relative to the test's folder
    std::function<void(const std::string& path)> setUp;
    Mode mode;
    std::string expected;  // "@" stands for the file's path
  };
  const auto garbage = [](const std::string& path) { WriteFile(path, std::string(4096, 'x')); };
  const auto foreign = [](const std::string& path) {
    // A failed ASSERT leaves only this lambda, not the test; the case then goes on to its own
    // comparison.
    ASSERT_EQ(ExecElsewhere(path, "CREATE TABLE catches (name TEXT)"), SQLITE_OK);
  };
  const auto folder = [](const std::string& path) { std::filesystem::create_directories(path); };
  // The junk file appears twice because SQLite reads a file's header only on first use, not on
  // open. The message therefore names the first step that touches the content: a read in MustExist
  // mode, the WAL switch in Create mode.
  const Case cases[] = {
      {"missing", "absent.db", {}, Mode::MustExist, "no feedback database at @"},
      {"not a database, read", "junk.db", garbage, Mode::MustExist,
       "cannot read @: file is not a database"},
      {"not a database, created", "junk.db", garbage, Mode::Create,
       "cannot switch @ to WAL mode: file is not a database"},
      {"another program's database", "other.db", foreign, Mode::MustExist,
       "@ is not a feedback database"},
      {"a folder", "a-folder.db", folder, Mode::Create,
       "cannot open the feedback database @: unable to open database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the two that use junk.db do not meet.
    TempDir dir;
    const std::string path = dir.File(c.file);
    if (c.setUp) c.setUp(path);
    std::string expected = c.expected;
    // Replaces the first "@" only, and each expected text must have one: without it find gives
    // npos and replace throws.
    expected.replace(expected.find('@'), 1, path);
    try {
      SqliteFeedbackStore store(path, c.mode);
      // Unlike FAIL, this does not return, so the remaining cases still run.
      ADD_FAILURE() << "opened";
    } catch (const StoreError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  TempDir dir;
  EXPECT_THROW(SqliteFeedbackStore(dir.File("absent.db"), Mode::MustExist), StoreError);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a store that must exist creates nothing";
}

TEST(FeedbackStore, AFolderThatCannotBeMadeIsNamed) {
  TempDir dir;
  WriteFile(dir.File("plain-file"), "x");
  const std::string parent = dir.File("plain-file/sub");
  try {
    SqliteFeedbackStore store(parent + "/f.db");
    FAIL() << "opened a store below a plain file";
  } catch (const StoreError& e) {
    // A prefix check: the words after the colon come from the system and may differ between
    // platforms.
    EXPECT_EQ(std::string(e.what()).rfind("cannot create the folder " + parent + ": ", 0), 0u)
        << e.what();
  }
}

// A batch that fails half-way keeps nothing, says why, and leaves the store usable: the next
// batch starts a transaction of its own.
TEST(FeedbackStore, AFailedBatchKeepsNoneOfItAndTheNextOneIsStored) {
  TempDir dir;
  SqliteFeedbackStore store(dir.File("f.db"));
  store.InsertBatch(std::vector{Row("before")});
  {
    // The 256 KiB row is four times this limit. The limit lasts only for the block, so the later
    // insert can write again.
    creel::testing::FileSizeLimit limit(64 * 1024);
    const std::vector rows{Row("small"), Row(std::string(256 * 1024, 'b')), Row("after")};
    try {
      store.InsertBatch(rows);
      FAIL() << "stored a batch past the file size limit";
    } catch (const StoreError& e) {
      // Naming COMMIT shows that all three inserts had gone through and the failure came when the
      // transaction was written out.
      EXPECT_EQ(std::string(e.what()), "COMMIT: disk I/O error");
    }
  }
  EXPECT_EQ(store.Count(), 1);
  store.InsertBatch(std::vector{Row("next")});
  const auto rows = store.List();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].text, "next");
}

// A row refused in the middle of a batch: the rows before it are not kept either, and the
// transaction is gone, so that the next batch can start its own.
TEST(FeedbackStore, ARowRefusedMidBatchTakesTheWholeBatchBack) {
  TempDir dir;
  const std::string path = dir.File("f.db");
  SqliteFeedbackStore store(path);
  // RAISE(ABORT) undoes only the refused statement and leaves the transaction open with "first"
  // still in it. The count of 0 below therefore depends on the store rolling back by itself.
  ASSERT_EQ(ExecElsewhere(path,
                          "CREATE TRIGGER refuse BEFORE INSERT ON feedback WHEN NEW.text = 'poison'"
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            SQLITE_OK);
  try {
    store.InsertBatch(std::vector{Row("first"), Row("poison"), Row("third")});
    FAIL() << "stored a refused row";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot store feedback: refused");
  }
  EXPECT_EQ(store.Count(), 0);
  store.InsertBatch(std::vector{Row("next")});
  const auto rows = store.List();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "next");
}

TEST(FeedbackStore, AStoreWhoseTableWentAwaySaysSo) {
  TempDir dir;
  const std::string path = dir.File("f.db");
  SqliteFeedbackStore store(path);
  ASSERT_EQ(ExecElsewhere(path, "DROP TABLE feedback"), SQLITE_OK);
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* expected;
  };
  const Case cases[] = {
      {"insert", [&] { store.InsertBatch(std::vector{Row("lost")}); },
       "cannot store feedback: no such table: feedback"},
      {"list", [&] { (void)store.List(); }, "cannot read the feedback: no such table: feedback"},
      {"count", [&] { (void)store.Count(); }, "cannot count the feedback: no such table: feedback"},
  };
  // All three run on the same store, so each must report its own step even after the one before it
  // failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "succeeded";
    } catch (const StoreError& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

}  // namespace
}  // namespace creel::server
