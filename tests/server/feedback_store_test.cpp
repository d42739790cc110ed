/*
 * Exercises the SQLite feedback store through its public calls and then looks at the same file
 * from outside, through separate SQLite connections or a second store. The tests cover what a
 * successful open leaves on disk, the wording of errors for opens that fail, and how an open store
 * behaves when a write fails or its table disappears. Failures are expected as StoreError, and
 * many tests compare the message text, so a change of wording in the store shows up here. Each
 * test works in a temporary folder of its own, so no state passes between them.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "server/sqlite_feedback_store.h"
#include "tests/server/server_test_support.h"
#include "tests/support/file_size_limit.h"

namespace creel::server {
namespace {

using testing::TempDir;

using testing::Row;

// Runs sql on a second connection of its own, as another program on the same file would; returns
// SQLite's result code.
int ExecElsewhere(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  // The statement runs only after a successful open, so rc holds the first failure of the two
  // steps. The close below runs either way, because SQLite usually hands out a handle even when
  // opening fails.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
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
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// What every store does (order, reopening, hostile texts, a refused row) is tested over both
// back ends in feedback_store_contract_test.cpp; here is what the SQLite file adds.

TEST(FeedbackStore, CreatesItsFoldersAndKeepsAWriteAheadLog) {
  TempDir dir;
  const std::string path = dir.File("nested/folders/feedback.db");
  {
    SqliteFeedbackStore store(path);  // creates the folders
    store.InsertBatch(std::vector{Row("one"), Row("two")});
  }
  // The first store is gone by now, so the two rows can only come from the file, and MustExist
  // shows that the file is accepted as a feedback database.
  SqliteFeedbackStore again(path, FeedbackStore::OpenMode::MustExist);
  EXPECT_EQ(again.Count(), 2);
  // WAL mode is recorded in the database file itself, which is why an unrelated connection can see
  // it.
  EXPECT_EQ(Pragma(path, "PRAGMA journal_mode"), "wal");
}

// SQLite's text holds any bytes, a NUL among them.
TEST(FeedbackStore, KeepsANulInsideAText) {
  TempDir dir;
  SqliteFeedbackStore store(dir.File("f.db"));
  // The explicit length is needed: 3 bytes, the NUL and 6 more make 10. Built from the literal
  // alone, the string would end after "nul".
  const std::string text("nul\0inside", 10);
  EXPECT_TRUE(store.CanHold(text));
  store.InsertBatch(std::vector{Row(text)});
  const auto stored = store.List();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text, text);
}

TEST(FeedbackStore, MissingFileOrForeignDatabaseIsAnErrorWhenItMustExist) {
  TempDir dir;
  EXPECT_THROW(SqliteFeedbackStore(dir.File("absent.db"), FeedbackStore::OpenMode::MustExist),
               StoreError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent.db")));

  const std::string other = dir.File("other.db");
  // A valid SQLite file without the feedback table, so the refusal must come from looking at its
  // contents and not from a failed read.
  ASSERT_EQ(ExecElsewhere(other, "CREATE TABLE catches (name TEXT)"), SQLITE_OK);
  try {
    SqliteFeedbackStore store(other, FeedbackStore::OpenMode::MustExist);
    FAIL() << "read a foreign database as feedback";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a feedback database"), std::string::npos)
        << e.what();
  }
  // "delete" is SQLite's default journal mode. Seeing it here shows that the store did not switch
  // the file to WAL before finding out that it was foreign.
  EXPECT_EQ(Pragma(other, "PRAGMA journal_mode"), "delete") << "a foreign file is left as it was";
  // The one entry is the table made above; a second would mean that the store had added something
  // of its own.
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
  std::ofstream(path, std::ios::binary) << bytes;
}

// What `list` and the server print when a store cannot be opened: the step that failed and the
// file, then SQLite's or the file system's own words.
TEST(FeedbackStore, EachFailedOpenSaysWhatFailedAndWhere) {
  using Mode = FeedbackStore::OpenMode;
  struct Case {
    const char* name;
    const char* file;  // relative to the test's folder
    // Left empty when the case needs no file beforehand.
    std::function<void(const std::string& path)> setUp;
    Mode mode;
    std::string expected;  // "@" stands for the file's path
  };
  const auto garbage = [](const std::string& path) { WriteFile(path, std::string(4096, 'x')); };
  const auto foreign = [](const std::string& path) {
    // A failed ASSERT leaves only this lambda, not the test, so the case would still go on to open
    // the store.
    ASSERT_EQ(ExecElsewhere(path, "CREATE TABLE catches (name TEXT)"), SQLITE_OK);
  };
  const auto folder = [](const std::string& path) { std::filesystem::create_directories(path); };
  // The same junk file is opened in both modes because they fail at different steps: MustExist
  // while reading, Create while switching to WAL.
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
    // A new folder for each case keeps the two that use junk.db apart.
    TempDir dir;
    const std::string path = dir.File(c.file);
    // Calling an empty std::function would throw std::bad_function_call, hence the check.
    if (c.setUp) c.setUp(path);
    std::string expected = c.expected;
    // Replaces the first "@" only, so an expected text must hold exactly one; with none, replace
    // would throw.
    expected.replace(expected.find('@'), 1, path);
    try {
      SqliteFeedbackStore store(path, c.mode);
      ADD_FAILURE() << "opened";
    } catch (const StoreError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  // A fresh folder, so that the emptiness check sees nothing but what the failed open might have
  // left.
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
    // rfind with position 0 is a prefix test. What follows the colon is the system's own wording
    // and is left open.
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
    // The middle row alone is 256 KiB, four times this limit. The inner block ends the limit's
    // life before the next batch is written.
    creel::testing::FileSizeLimit limit(64 * 1024);
    const std::vector rows{Row("small"), Row(std::string(256 * 1024, 'b')), Row("after")};
    try {
      store.InsertBatch(rows);
      FAIL() << "stored a batch past the file size limit";
    } catch (const StoreError& e) {
      EXPECT_EQ(std::string(e.what()), "COMMIT: disk I/O error");
    }
  }
  EXPECT_EQ(store.Count(), 1);
  store.InsertBatch(std::vector{Row("next")});
  const auto rows = store.List();
  ASSERT_EQ(rows.size(), 2u);
  // "next" directly after "before" shows that not even the small first row of the failed batch
  // stayed.
  EXPECT_EQ(rows[1].text, "next");
}

TEST(FeedbackStore, AStoreWhoseTableWentAwaySaysSo) {
  TempDir dir;
  const std::string path = dir.File("f.db");
  // Opened before the table is dropped, so the errors below come from the calls themselves and not
  // from opening.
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
