/*
 * Checks what opening a database by path does to the file system, the console and the connection
 * object. Console output is captured before the object under test is built, because opening
 * happens, and failures are reported, during construction. A failed open does not throw from the
 * constructor: it leaves sqlConn closed, and the error reaches the caller as SqliteError at the
 * first statement. SqliteConnect and SqlDbCommand are both used here, since each opens the path it
 * is given and exposes sqlConn.
 */
#include "storage/sqlite/sqlite_connect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/console_log.h"
#include "host/platform.h"
#include "storage/sqlite/sql_db_command.h"
#include "storage/sqlite/sqlite_config.h"
#include "tests/support/temp_dir.h"

namespace creel {
namespace {

using creel::testing::TempDir;
using host::ConsoleCapture;
using host::ConsoleLevel;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, so a
// caller must rule that out before equal results mean anything.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(SqliteConnect, MissingDirectoryChainAndFileAreCreatedQuietly) {
  TempDir dir;
  const std::string path = dir.File("a/b/c/new.db");
  ConsoleCapture capture;
  SqliteConnect connect(path);
  EXPECT_TRUE(capture.Texts().empty());
  EXPECT_TRUE(connect.sqlConn.IsOpen());
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0U);  // the header comes with the first change
  EXPECT_EQ(connect.sqlConn.ConnectionString(), sqlite::ConnectionText::Build(path));
}

TEST(SqliteConnect, ExistingFileIsOpenedUnchanged) {
  TempDir dir;
  const std::string path = dir.File("old.db");
  {
    SqlDbCommand mapper(path);
    mapper.sqlComm.SetCommandText("create table kept(x)");
    mapper.sqlComm.ExecuteNonQuery();
    mapper.sqlComm.SetCommandText("insert into kept values (42)");
    mapper.sqlComm.ExecuteNonQuery();
  }
  // Both snapshots are taken with no mapper alive: the writing one ended with its block above, the
  // reading one ends before the second ReadBytes.
  const std::string before = ReadBytes(path);
  ASSERT_FALSE(before.empty());
  ConsoleCapture capture;
  {
    SqlDbCommand mapper(path);
    mapper.sqlComm.SetCommandText("select x from kept");
    // Declared after mapper, so it is destroyed first and does not outlive the command it came
    // from.
    sqlite::DataReader reader = mapper.sqlComm.ExecuteReader();
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.GetInt64("x"), 42);
  }
  EXPECT_TRUE(capture.Texts().empty());
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(SqliteConnect, UncreatableDirectoryGivesTwoErrorLinesAndTheObjectStillStands) {
  TempDir dir;
  { std::ofstream(dir.File("plainfile")) << "x"; }  // a file where a directory should be
  ConsoleCapture capture;
  SqlDbCommand mapper(dir.File("plainfile/sub/x.db"));
  const auto lines = capture.Lines();
  // ASSERT leaves the test on a mismatch, which keeps the indexing below in range.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].first, ConsoleLevel::Error);
  EXPECT_TRUE(StartsWith(lines[0].second, "数据库创建异常:")) << lines[0].second;
  // Some reason must follow the prefix, whatever its wording.
  EXPECT_GT(lines[0].second.size(), std::string("数据库创建异常:").size());
  EXPECT_EQ(lines[1].first, ConsoleLevel::Error);
  EXPECT_EQ(lines[1].second, "数据库连接异常:unable to open database file");
  EXPECT_FALSE(mapper.sqlConn.IsOpen());
  // The caller learns of it at its first statement.
  EXPECT_THROW(mapper.CreateTable(), sqlite::SqliteError);
}

TEST(SqliteConnect, EmptyPathCreatesNothingAndOpensNothing) {
  ConsoleCapture capture;
  SqliteConnect connect("");
  const auto texts = capture.Texts(ConsoleLevel::Error);
  ASSERT_EQ(texts.size(), 2U);
  EXPECT_TRUE(StartsWith(texts[0], "数据库创建异常:")) << texts[0];
  EXPECT_TRUE(StartsWith(texts[1], "数据库连接异常:")) << texts[1];
  EXPECT_GT(texts[1].size(), std::string("数据库连接异常:").size());
  EXPECT_FALSE(connect.sqlConn.IsOpen());
}

TEST(SqliteConnect, PathWithQuotesAndSeparatorsWorksEndToEnd) {
  TempDir dir;
  // Semicolon and equals sign are the separators of connection strings, and both kinds of quote
  // appear too. A path cut at one of them would put the table in another file, which the size
  // check at the end would notice.
  const std::string path = dir.File("x;y=z/it's \"here\".db");
  ConsoleCapture capture;
  SqlDbCommand mapper(path);
  EXPECT_TRUE(capture.Texts().empty());
  mapper.CreateTable();
  EXPECT_GT(std::filesystem::file_size(path), 0U);
}

TEST(SqliteConnect, StatementsFailAfterDispose) {
  TempDir dir;
  SqlDbCommand mapper(dir.File("d.db"));
  mapper.CreateTable();
  mapper.Dispose();
  EXPECT_FALSE(mapper.sqlConn.IsOpen());
  // Caught by hand so that the message can be compared as well as the type.
  try {
    mapper.CreateTable();
    FAIL() << "a statement ran after Dispose";
  } catch (const sqlite::SqliteError& e) {
    EXPECT_STREQ(e.what(), "the database connection is not open");
  }
  mapper.Dispose();  // twice: harmless
}

TEST(SqliteConfig, PathIsTheShippedDirectoryWithASlashFixedAtFirstUse) {
  host::Paths::SetShippedData("/shipped/here");
  // The first call in the process fixes the value, so this expectation holds only if nothing
  // called path() earlier.
  const std::string first = SqliteConfig::path();
  EXPECT_EQ(first, "/shipped/here/");
  host::Paths::SetShippedData("/elsewhere");
  EXPECT_EQ(SqliteConfig::path(), first);
}

}  // namespace
}  // namespace creel
