#include "storage/sqlite/sqlite_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace creel::sqlite {
namespace {

using creel::testing::TempDir;

// ---- connection texts ----

TEST(ConnectionText, BuildThenParseGivesBackEveryPath) {
  const std::vector<std::string> paths = {"/data/SaveData.db",
                                          "relative/a.db",
                                          "a;b.db",
                                          "x=y/z.db",
                                          "it's.db",
                                          "say \"hi\".db",
                                          "both '\" quotes",
                                          " leading blank",
                                          "trailing blank ",
                                          "",
                                          ";",
                                          "=",
                                          "''",
                                          "\"\"",
                                          "/数据/存档.db",
                                          "tab\tinside",
                                          "a==b;;c"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string text = ConnectionText::Build(path);
    EXPECT_EQ(text.rfind("data source=", 0), 0U);
    EXPECT_EQ(ConnectionText::ParseDataSource(text), path);
  }
  EXPECT_EQ(ConnectionText::Build("/plain/path.db"), "data source=/plain/path.db");
  EXPECT_EQ(ConnectionText::Build("a;b"), "data source=\"a;b\"");
  EXPECT_EQ(ConnectionText::Build("say \"hi\""), "data source=\"say \"\"hi\"\"\"");
}

TEST(ConnectionText, ParsesTheUsualQuotingRules) {
  struct Case {
    const char* text;
    const char* dataSource;
  };
  const Case cases[] = {
      {"data source=/a/b.db", "/a/b.db"},
      {"Data Source=/a/b.db", "/a/b.db"},
      {"  DATA SOURCE  =  /a/b.db  ", "/a/b.db"},
      {"data source=/a/b.db;", "/a/b.db"},
      {";;data source=/a/b.db;;", "/a/b.db"},
      {"data source='/a;b=c.db'", "/a;b=c.db"},
      {"data source=\"/a;b=c.db\"", "/a;b=c.db"},
      {"data source='it''s.db'", "it's.db"},
      {"data source=\"say \"\"hi\"\"\"", "say \"hi\""},
      {"data source='say \"hi\"'", "say \"hi\""},
      {"data source=' padded '  ;", " padded "},
      {"data source=", ""},
      {"data source=first;data source=second", "second"},
      {"data source=a=b", "a=b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConnectionText::ParseDataSource(c.text), c.dataSource);
  }
}

TEST(ConnectionText, RejectsMalformedTexts) {
  const char* texts[] = {
      "",                                // no data source
      "data source",                     // no "="
      "data source='/a/b.db",            // unterminated quote
      "data source=\"/a/b.db",           // unterminated quote
      "data source='/a' b",              // text after the closing quote
      "version=3",                       // unknown setting
      "data source=/a.db;pooling=true",  // unknown setting
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)ConnectionText::ParseDataSource(text), SqliteError);
  }
}

// ---- connection ----

std::string PragmaText(Connection& connection, const std::string& pragma) {
  Command command(connection, "PRAGMA " + pragma);
  DataReader reader = command.ExecuteReader();
  EXPECT_TRUE(reader.Read());
  return reader.GetString(0);
}

TEST(Connection, OpensReadWriteCreatesTheFileAndSetsItsModes) {
  TempDir dir;
  const std::string path = dir.File("new.db");
  Connection connection(ConnectionText::Build(path));
  EXPECT_FALSE(connection.IsOpen());
  connection.Open();
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(PragmaText(connection, "journal_mode"), "delete");
  EXPECT_EQ(PragmaText(connection, "synchronous"), "1");  // NORMAL
  EXPECT_EQ(PragmaText(connection, "encoding"), "UTF-8");
  Command(connection, "create table t(x)").ExecuteNonQuery();
  EXPECT_EQ(Command(connection, "insert into t values (1)").ExecuteNonQuery(), 1);
  connection.Close();
  EXPECT_FALSE(connection.IsOpen());
  connection.Close();  // again: harmless
  EXPECT_THROW((void)connection.Handle(), SqliteError);
}

TEST(Connection, PathWithSeparatorsInItOpensThatVeryFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "a;b=c");
  const std::string path = dir.File("a;b=c/it's \"x\".db");
  Connection connection(ConnectionText::Build(path));
  connection.Open();
  Command(connection, "create table t(x)").ExecuteNonQuery();
  connection.Close();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path) % 512, 0U);
  EXPECT_GT(std::filesystem::file_size(path), 0U);
}

TEST(Connection, FailedOpenCarriesSqlitesMessageAndStaysClosed) {
  TempDir dir;
  Connection missing_dir(ConnectionText::Build(dir.File("no/such/dir/x.db")));
  try {
    missing_dir.Open();
    FAIL() << "opened a file in a missing directory";
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "unable to open database file");
    EXPECT_NE(e.Code(), 0);
  }
  EXPECT_FALSE(missing_dir.IsOpen());

  Connection empty(ConnectionText::Build(""));
  EXPECT_THROW(empty.Open(), SqliteError);
  EXPECT_FALSE(empty.IsOpen());

  Connection no_text;
  EXPECT_THROW(no_text.Open(), SqliteError);

  // A file that is not a database: the modes cannot be set, the opening fails.
  const std::string garbage = dir.File("garbage.db");
  {
    std::FILE* f = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string junk(4096, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  Connection not_a_db(ConnectionText::Build(garbage));
  try {
    not_a_db.Open();
    FAIL() << "opened a file that is not a database";
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  EXPECT_FALSE(not_a_db.IsOpen());
}

// ---- commands and readers ----

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = Connection(ConnectionText::Build(dir_.File("c.db")));
    connection_.Open();
    Command(connection_,
            "create table t(k INTEGER PRIMARY KEY, s TEXT, r REAL, i INTEGER, n NUMERIC)")
        .ExecuteNonQuery();
  }

  TempDir dir_;
  Connection connection_;
};

TEST_F(CommandTest, BoundValuesArriveUnchangedAndReadBackTyped) {
  Command insert(connection_, "insert into t(s, r, i, n) values (?1, ?2, ?3, ?4)");
  insert.AddText("O'Brien \"x\"; drop table t; --");
  insert.AddDouble(2.5);
  insert.AddInt64(-9223372036854775807LL - 1);
  insert.AddNull();
  EXPECT_EQ(insert.ExecuteNonQuery(), 1);

  Command select(connection_, "select k, s, r, i, n from t");
  DataReader reader = select.ExecuteReader();
  ASSERT_EQ(reader.FieldCount(), 5);
  EXPECT_EQ(reader.GetName(0), "k");
  EXPECT_EQ(reader.GetName(4), "n");
  EXPECT_EQ(reader.GetOrdinal("r"), 2);
  EXPECT_THROW((void)reader.GetOrdinal("R"), SqliteError);  // names compare exactly
  EXPECT_THROW((void)reader.GetString("s"), SqliteError);   // not on a row yet
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetString("s"), "O'Brien \"x\"; drop table t; --");
  EXPECT_EQ(reader.GetDouble("r"), 2.5);
  EXPECT_EQ(reader.GetInt64("i"), -9223372036854775807LL - 1);
  EXPECT_EQ(reader.GetInt64("k"), 1);
  EXPECT_TRUE(reader.IsDBNull("n"));
  EXPECT_FALSE(reader.IsDBNull("s"));
  EXPECT_THROW((void)reader.GetString("n"), SqliteError);
  EXPECT_THROW((void)reader.GetDouble("n"), SqliteError);
  EXPECT_THROW((void)reader.GetInt64("n"), SqliteError);
  EXPECT_FALSE(reader.Read());
  EXPECT_FALSE(reader.Read());
  reader.Close();
  EXPECT_TRUE(reader.IsClosed());
  EXPECT_THROW((void)reader.Read(), SqliteError);
}

TEST_F(CommandTest, ConvertsBetweenKindsTheWaySqliteStoresThem) {
  Command(connection_, "insert into t(s, r, i, n) values ('12.5', 7.0, 7, '007')")
      .ExecuteNonQuery();
  Command(connection_, "insert into t(s, r, i, n) values ('abc', 7.5, 3, x'00ff')")
      .ExecuteNonQuery();
  Command select(connection_, "select s, r, i, n from t order by k");
  DataReader reader = select.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetString("n"), "7");  // numeric affinity made 007 the integer 7
  EXPECT_EQ(reader.GetString("i"), "7");
  EXPECT_EQ(reader.GetString("r"), "7.0");  // SQLite's own text of a real
  EXPECT_EQ(reader.GetDouble("s"), 12.5);   // a text that is wholly a number
  EXPECT_EQ(reader.GetDouble("i"), 7.0);
  EXPECT_EQ(reader.GetInt64("r"), 7);  // a real without fraction
  EXPECT_EQ(reader.GetInt64("n"), 7);
  ASSERT_TRUE(reader.Read());
  EXPECT_THROW((void)reader.GetDouble("s"), SqliteError);
  EXPECT_THROW((void)reader.GetInt64("s"), SqliteError);
  EXPECT_THROW((void)reader.GetInt64("r"), SqliteError);   // 7.5 has a fraction
  EXPECT_THROW((void)reader.GetDouble("n"), SqliteError);  // a blob
}

TEST_F(CommandTest, ReplacedTextAndParametersAndTheChangeCounter) {
  Command command(connection_, "insert into t(i) values (?1)");
  command.AddInt64(1);
  EXPECT_EQ(command.ExecuteNonQuery(), 1);
  command.ClearParameters();
  command.AddInt64(2);
  EXPECT_EQ(command.ExecuteNonQuery(), 1);
  command.SetCommandText("update t set s = ?1");
  command.ClearParameters();
  command.AddText("x");
  EXPECT_EQ(command.ExecuteNonQuery(), 2);
  EXPECT_EQ(connection_.Changes(), 2);
  command.SetCommandText("create table u(x)");
  command.ClearParameters();
  EXPECT_EQ(command.ExecuteNonQuery(), 2);  // DDL leaves the counter as it was
  command.SetCommandText("delete from t where i = 99");
  EXPECT_EQ(command.ExecuteNonQuery(), 0);
}

TEST_F(CommandTest, FailuresCarrySqlitesMessage) {
  auto message = [&](const std::string& sql) -> std::string {
    try {
      Command(connection_, sql).ExecuteNonQuery();
    } catch (const SqliteError& e) {
      return e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(message("select * from missing"), "no such table: missing");
  EXPECT_EQ(message("create table t(x)"), "table t already exists");
  EXPECT_EQ(message("this is not sql"), "near \"this\": syntax error");
  EXPECT_EQ(message(""), "the command text holds no statement");
  EXPECT_EQ(message("insert into t(i) values (1); drop table t"),
            "the command text holds more than one statement");
  EXPECT_EQ(message("insert into t(i) values (1); -- a comment"), "no failure");
  Command short_of_parameters(connection_, "insert into t(i, s) values (?1, ?2)");
  short_of_parameters.AddInt64(1);
  EXPECT_THROW(short_of_parameters.ExecuteNonQuery(), SqliteError);
  // The refused two-statement text ran nothing: the table stands, with the one commented insert.
  Command count(connection_, "select count(*) from t");
  DataReader reader = count.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetInt64(0), 1);
}

TEST_F(CommandTest, AReleasedReaderLetsTheNextStatementChangeTheSchema) {
  Command command(connection_, "insert into t(i) values (1)");
  command.ExecuteNonQuery();
  command.SetCommandText("select * from t");
  {
    DataReader reader = command.ExecuteReader();
    ASSERT_TRUE(reader.Read());
  }  // released here, mid-result
  command.SetCommandText("drop table t");
  EXPECT_NO_THROW(command.ExecuteNonQuery());
}

TEST_F(CommandTest, StatementsOnAClosedConnectionFail) {
  Command command(connection_, "select 1");
  connection_.Close();
  EXPECT_THROW((void)command.ExecuteReader(), SqliteError);
  EXPECT_THROW(command.ExecuteNonQuery(), SqliteError);
}

TEST_F(CommandTest, AReaderMayOutliveItsConnectionsClose) {
  Command command(connection_, "select 1 as one");
  DataReader reader = command.ExecuteReader();
  connection_.Close();  // release is deferred until the reader is done
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetInt64("one"), 1);
}

}  // namespace
}  // namespace creel::sqlite
