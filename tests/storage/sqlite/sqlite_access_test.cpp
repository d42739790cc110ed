/*
 * Exercises a thin C++ layer over SQLite from the bottom up: building and parsing connection
 * texts, opening a connection with its modes, reusable prepared statements, transactions, and
 * commands with their readers. A connection text carries the file path; opening applies the chosen
 * encoding, journal and synchronous settings and reports which step failed. Statements and
 * commands then run on that open connection, and failures arrive as exceptions carrying a message
 * and, where SQLite refused, its code. The tests work on real files in temporary directories,
 * because journal modes, locks and damaged files need one. Much of what they pin down is lifetime:
 * when a binding, a reader, a transaction or a connection lets go.
 */
#include "storage/sqlite/sqlite_access.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace creel::sqlite {
namespace {

using creel::testing::TempDir;

// ---- connection texts ----

TEST(ConnectionText, BuildThenParseGivesBackEveryPath) {
  // Paths chosen to collide with the text's own syntax: separators, equals signs, both kinds of
  // quote, and blanks at either end that an unquoted value would lose in trimming.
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
  // A path is quoted only when it has to be. In the last case the value is wrapped in double
  // quotes and each quote inside is doubled, so two inner quotes become four characters.
  EXPECT_EQ(ConnectionText::Build("/plain/path.db"), "data source=/plain/path.db");
  EXPECT_EQ(ConnectionText::Build("a;b"), "data source=\"a;b\"");
  EXPECT_EQ(ConnectionText::Build("say \"hi\""), "data source=\"say \"\"hi\"\"\"");
}

TEST(ConnectionText, ParsesTheUsualQuotingRules) {
  struct Case {
    const char* text;
    const char* dataSource;
  };
  // The rules behind the rows: the setting's name ignores case, blanks around an unquoted value
  // are trimmed while those inside quotes are kept, a doubled quote stands for one, empty parts
  // between semicolons are skipped, the last of two equal settings wins, and only the first "="
  // splits name from value, so "a=b" stays whole.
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
    // Malformed text uses the same exception type as SQLite's failures, so a caller needs just one
    // handler.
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
  // Constructing a connection only stores its text; the file is not touched until Open.
  EXPECT_FALSE(connection.IsOpen());
  connection.Open();
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(PragmaText(connection, "journal_mode"), "delete");
  EXPECT_EQ(PragmaText(connection, "synchronous"), "1");  // NORMAL
  EXPECT_EQ(PragmaText(connection, "encoding"), "UTF-8");
  Command(connection, "create table t(x)").ExecuteNonQuery();
  // The result is the number of rows changed.
  EXPECT_EQ(Command(connection, "insert into t values (1)").ExecuteNonQuery(), 1);
  connection.Close();
  EXPECT_FALSE(connection.IsOpen());
  connection.Close();  // again: harmless
  // The raw handle is refused once closed, so a stale pointer cannot reach the SQLite functions.
  EXPECT_THROW((void)connection.Handle(), SqliteError);
}

TEST(Connection, PathWithSeparatorsInItOpensThatVeryFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "a;b=c");
  // Holds a semicolon, an equals sign and both quote characters. If any of them were lost between
  // Build and Open, the file would turn up under another name and the checks below would miss it.
  const std::string path = dir.File("a;b=c/it's \"x\".db");
  Connection connection(ConnectionText::Build(path));
  connection.Open();
  Command(connection, "create table t(x)").ExecuteNonQuery();
  connection.Close();
  EXPECT_TRUE(std::filesystem::exists(path));
  // SQLite writes whole pages, whose size is a power of two of at least 512 bytes, so the length
  // of a database file divides by 512. The connection is closed first so that the size is final.
  EXPECT_EQ(std::filesystem::file_size(path) % 512, 0U);
  EXPECT_GT(std::filesystem::file_size(path), 0U);
}

TEST(Connection, FailedOpenCarriesSqlitesMessageAndStaysClosed) {
  TempDir dir;
  // SQLite creates a missing file but not the directories above it.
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

  // Built without a connection text, so there is no path to open.
  Connection no_text;
  EXPECT_THROW(no_text.Open(), SqliteError);

  // A file that is not a database: the modes cannot be set, the opening fails.
  const std::string garbage = dir.File("garbage.db");
  {
    // The file is closed within its own block, so the bytes are on disk before the connection
    // looks at them.
    std::FILE* f = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string junk(4096, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  // SQLite opens files lazily and looks at the header only at the first read, so the failure comes
  // from setting the modes and not from the opening itself.
  Connection not_a_db(ConnectionText::Build(garbage));
  try {
    not_a_db.Open();
    FAIL() << "opened a file that is not a database";
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  // A failure after the file was opened still has to close it again.
  EXPECT_FALSE(not_a_db.IsOpen());
}

void WriteJunk(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // ASSERT needs a function returning void, and when it fails it leaves only this helper, not the
  // test that called it.
  ASSERT_NE(f, nullptr);
  const std::string junk(4096, 'x');
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fclose(f);
}

TEST(Connection, WithoutCreateAMissingFileFailsAndNothingIsMade) {
  TempDir dir;
  OpenOptions options;
  options.create = false;
  Connection connection(ConnectionText::Build(dir.File("absent.db")), options);
  try {
    connection.Open();
    FAIL() << "opened a missing file without create";
  } catch (const OpenError& e) {
    EXPECT_EQ(e.FailedStep(), OpenError::Step::File);
    EXPECT_STREQ(e.what(), "unable to open database file");
    // SQLite's own constant for this failure, beside the step, which tells where in the opening it
    // happened.
    EXPECT_EQ(e.Code(), SQLITE_CANTOPEN);
  }
  EXPECT_FALSE(connection.IsOpen());
  // The file was the only thing that could have appeared here, so an empty directory proves
  // nothing was created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  // An existing file opens without create.
  Connection(ConnectionText::Build(dir.File("there.db"))).Open();
  Connection existing(ConnectionText::Build(dir.File("there.db")), options);
  EXPECT_NO_THROW(existing.Open());
}

// Each option reaches the connection; Keep leaves what the file has (here a file left in WAL
// mode, which the defaults would switch back to DELETE).
TEST(Connection, OpenOptionsSetTheModesAskedForAndKeepTheRest) {
  struct Case {
    const char* name;
    OpenOptions options;
    const char* journal;
    const char* reported;
    const char* synchronous;
    const char* busyTimeout;
  };
  OpenOptions defaults;
  OpenOptions durable;
  durable.journal = JournalMode::Wal;
  durable.sync = SyncMode::Full;
  durable.busyTimeout = std::chrono::milliseconds(5000);
  OpenOptions keep;
  keep.setUtf8 = false;
  keep.journal = JournalMode::Keep;
  keep.sync = SyncMode::Keep;
  const Case cases[] = {
      {"defaults", defaults, "delete", "delete", "1", "0"},
      {"WAL, FULL, a busy wait", durable, "wal", "wal", "2", "5000"},
      {"keep", keep, "wal", "", "2", "0"},  // SQLite's default level is FULL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string text = ConnectionText::Build(dir.File("m.db"));
    {
      // Leaves the file in WAL mode, which SQLite records in the file itself, so it outlasts this
      // connection. The block ends the connection before the next one opens, since leaving WAL
      // mode needs the file to itself.
      OpenOptions wal;
      wal.journal = JournalMode::Wal;
      Connection first(text, wal);
      first.Open();
      Command(first, "create table t(x)").ExecuteNonQuery();
    }
    Connection connection(text, c.options);
    connection.Open();
    EXPECT_EQ(PragmaText(connection, "journal_mode"), c.journal);
    EXPECT_EQ(connection.ReportedJournalMode(), c.reported);
    // The synchronous level and the busy wait belong to a connection and are not stored in the
    // file, so the first connection has no influence on these two.
    EXPECT_EQ(PragmaText(connection, "synchronous"), c.synchronous);
    EXPECT_EQ(PragmaText(connection, "busy_timeout"), c.busyTimeout);
  }
}

// A file that is not a database opens as long as nothing reads it; the first mode that does
// names itself as the failed step.
TEST(Connection, AFailedOpenNamesTheStepThatFailed) {
  struct Case {
    const char* name;
    bool setUtf8;
    JournalMode journal;
    SyncMode sync;
    // Empty means that the opening is expected to succeed.
    std::optional<OpenError::Step> failed;
  };
  // The UTF-8 setting is off in each row, so only the journal and synchronous choices vary. The
  // second row asks for both and must name the journal mode, which shows that it is applied before
  // the synchronous level.
  const Case cases[] = {
      {"nothing read", false, JournalMode::Keep, SyncMode::Keep, std::nullopt},
      {"journal mode", false, JournalMode::Wal, SyncMode::Full, OpenError::Step::JournalMode},
      {"synchronous", false, JournalMode::Keep, SyncMode::Full, OpenError::Step::Synchronous},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteJunk(dir.File("junk.db"));
    OpenOptions options;
    options.setUtf8 = c.setUtf8;
    options.journal = c.journal;
    options.sync = c.sync;
    Connection connection(ConnectionText::Build(dir.File("junk.db")), options);
    try {
      connection.Open();
      // Reached only when Open did not throw, so a row that expects a failure is caught here.
      EXPECT_FALSE(c.failed.has_value()) << "opened";
      EXPECT_TRUE(connection.IsOpen());
    } catch (const OpenError& e) {
      ASSERT_TRUE(c.failed.has_value()) << e.what();
      EXPECT_EQ(e.FailedStep(), *c.failed);
      EXPECT_STREQ(e.what(), "file is not a database");
      EXPECT_EQ(e.Code(), SQLITE_NOTADB);
      EXPECT_FALSE(connection.IsOpen());
    }
  }
}

// ---- kept statements ----

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The member starts out without a text and takes over a connection built here, once the
    // directory is known.
    connection_ = Connection(ConnectionText::Build(dir_.File("s.db")));
    connection_.Open();
    Command(connection_,
            "create table t(k INTEGER PRIMARY KEY, a TEXT, b TEXT NOT NULL DEFAULT '-')")
        .ExecuteNonQuery();
  }

  [[nodiscard]] std::int64_t Count() {
    // The statement is released on return, so no open read is left to get in the way of a later
    // write or schema change.
    Statement count(connection_, "select count(*) from t");
    EXPECT_TRUE(count.Step());
    return count.ColumnInt64(0);
  }

  // Declared before the connection, so the directory is removed only after the connection is gone.
  TempDir dir_;
  Connection connection_;
};

TEST_F(StatementTest, OnePreparedInsertStoresEveryRowAndResetClearsTheBindings) {
  // Parameters are numbered from 1, as in ?1, while result columns below are numbered from 0.
  Statement insert(connection_, "insert into t(k, a) values (?1, ?2)");
  EXPECT_EQ(insert.ParameterCount(), 2);
  for (int k = 1; k <= 500; ++k) {
    // Binding is allowed only on a statement that is not in the middle of a run, so each round
    // starts with a reset. On the first round it has nothing to undo.
    insert.Reset();
    insert.BindInt64(1, k);
    // Every third row leaves ?2 unbound: after Reset it must be NULL, not the previous row's text.
    if (k % 3 != 0) insert.BindText(2, "row " + std::to_string(k));
    // Step answers true when a row is ready and false when the statement has finished. An insert
    // yields no rows, so false is its success; a failure would throw.
    EXPECT_FALSE(insert.Step());
  }
  insert.Reset();
  EXPECT_EQ(Count(), 500);

  // The third column is needed because a NULL and an empty text both read as "" through
  // ColumnText.
  Statement select(connection_, "select k, a, a is null from t order by k");
  for (int k = 1; k <= 500; ++k) {
    ASSERT_TRUE(select.Step()) << k;
    EXPECT_EQ(select.ColumnInt64(0), k);
    if (k % 3 == 0) {
      EXPECT_EQ(select.ColumnInt64(2), 1) << k;
      EXPECT_EQ(select.ColumnText(1), "") << "a NULL reads as empty text";
    } else {
      EXPECT_EQ(select.ColumnText(1), "row " + std::to_string(k));
    }
  }
  EXPECT_FALSE(select.Step());
}

TEST_F(StatementTest, AFailedStepSaysWhyAndAfterResetTheStatementRunsAgain) {
  Statement insert(connection_, "insert into t(k, a, b) values (?1, 'x', ?2)");
  insert.BindInt64(1, 1);
  insert.BindText(2, "b");
  EXPECT_FALSE(insert.Step());
  insert.Reset();
  insert.BindInt64(1, 1);  // the same key again
  insert.BindText(2, "b");
  try {
    (void)insert.Step();
    FAIL() << "stored a duplicate key";
  } catch (const SqliteError& e) {
    // SQLite words this as a UNIQUE failure even for a primary key; the code below is the extended
    // one and tells the two apart.
    EXPECT_STREQ(e.what(), "UNIQUE constraint failed: t.k");
    EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT_PRIMARYKEY);
  }
  // SQLite's reset repeats the error of the failed step as its result. Here that must not be
  // thrown a second time, or the statement could not be used again.
  insert.Reset();
  insert.BindInt64(1, 2);
  insert.BindText(2, "b");
  EXPECT_FALSE(insert.Step());
  // Keys 1 and 2 were stored; the refused duplicate added nothing.
  EXPECT_EQ(Count(), 2);

  EXPECT_THROW(insert.BindInt64(3, 1), SqliteError);  // no ?3
  // A statement object holds a single statement, and its text is checked when it is prepared, so
  // these throw in the constructor.
  EXPECT_THROW(Statement(connection_, "select 1; select 2"), SqliteError);
  EXPECT_THROW(Statement(connection_, "select * from missing"), SqliteError);
  // A default-built statement holds nothing to run, and stepping it throws instead of reporting an
  // end.
  Statement empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_THROW((void)empty.Step(), SqliteError);
}

// Texts bound without a copy are read from the caller's bytes when the statement steps: every
// byte arrives, NUL bytes and a large text included.
TEST_F(StatementTest, TextsBoundWithoutACopyAreStoredWhole) {
  // The explicit length keeps the text from ending at its first NUL. The 12 bytes are "nul", a
  // NUL, "inside", a NUL (3 + 1 + 6 + 1 = 11) and the literal's own terminator. The last entry is
  // one mebibyte.
  const std::vector<std::string> texts = {std::string("nul\0inside\0", 12), std::string(3, '\0'),
                                          "", "鱼很大 🐟", std::string(1 << 20, 'z')};
  Statement insert(connection_, "insert into t(a, b) values (?1, ?2)");
  // Iterates by reference so that the bound bytes stay in place until the step has read them; a
  // temporary string would be gone by then.
  for (const std::string& text : texts) {
    insert.Reset();
    insert.BindTextNoCopy(1, text);
    insert.BindTextNoCopy(2, text);
    EXPECT_FALSE(insert.Step());
  }
  // Ends the use of the last text's bytes by clearing the bindings.
  insert.Reset();
  // SQLite's length() of a text counts characters and stops at the first NUL, so the value is cast
  // to a blob to count bytes. Ordering by k gives insertion order, as the keys were assigned
  // rising.
  Statement select(connection_,
                   "select a, b, length(cast(a as blob)), typeof(a) from t order by k");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnText(0), text);
    EXPECT_EQ(select.ColumnText(1), text);
    EXPECT_EQ(select.ColumnInt64(2), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(select.ColumnText(3), "text");
  }
}

// ---- transactions ----

class TransactionTest : public StatementTest {
 protected:
  void Insert(int k) {
    // Runs inside whatever transaction is open on the connection, as transactions belong to the
    // connection and not to a statement.
    Statement insert(connection_, "insert into t(k) values (?1)");
    insert.BindInt64(1, k);
    (void)insert.Step();
  }
  // Whether a transaction is still open on the connection.
  [[nodiscard]] bool InTransaction() const {
    // SQLite turns autocommit off at BEGIN and on again when the transaction ends, so 0 means one
    // is still open.
    return sqlite3_get_autocommit(connection_.Handle()) == 0;
  }
};

TEST_F(TransactionTest, WhatIsNotCommittedIsRolledBack) {
  {
    // Leaves its block without a commit, so the destructor does the rollback and both rows vanish.
    Transaction transaction(connection_);
    Insert(1);
    Insert(2);
    EXPECT_TRUE(InTransaction());
  }
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(Count(), 0);
  try {
    Transaction transaction(connection_, Transaction::Kind::Immediate);
    Insert(3);
    // Unwinding destroys the transaction before the handler runs, so the rollback also has to work
    // while an exception is in flight.
    throw std::runtime_error("half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Count(), 0);
  {
    Transaction transaction(connection_);
    Insert(4);
    transaction.Commit();
    EXPECT_FALSE(InTransaction());
    // The transaction is already finished, so a second commit is an error. The end of the block
    // must then leave the committed row alone, which the count of 1 confirms.
    EXPECT_THROW(transaction.Commit(), SqliteError);
  }
  EXPECT_EQ(Count(), 1);
}

// A COMMIT that SQLite refuses and leaves open (a deferred foreign key still broken) throws,
// and the end of the transaction rolls it back.
TEST_F(TransactionTest, AFailedCommitThrowsAndIsRolledBack) {
  Command(connection_, "PRAGMA foreign_keys = ON").ExecuteNonQuery();
  Command(connection_,
          "create table child(p INTEGER REFERENCES t(k) DEFERRABLE INITIALLY DEFERRED)")
      .ExecuteNonQuery();
  {
    Transaction transaction(connection_);
    Insert(1);
    // No row of t has the key 99, but the check is deferred, so the insert itself succeeds and
    // only the commit finds the broken reference.
    Command(connection_, "insert into child values (99)").ExecuteNonQuery();
    try {
      transaction.Commit();
      FAIL() << "committed a broken foreign key";
    } catch (const SqliteError& e) {
      EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
      EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
    EXPECT_TRUE(InTransaction());
  }
  EXPECT_FALSE(InTransaction());
  // The valid row 1 is lost along with the broken one: the rollback covers the whole transaction.
  EXPECT_EQ(Count(), 0);
}

// IMMEDIATE takes the write lock at BEGIN, DEFERRED at the first write: a second connection
// without a busy wait is refused at once by the one and not by the other.
TEST_F(TransactionTest, AnImmediateTransactionHoldsTheWriteLockFromItsStart) {
  // Locks are held per connection, so a second one on the same file is needed to see them. Its
  // default busy wait is 0, which makes a refusal immediate.
  Connection other(ConnectionText::Build(dir_.File("s.db")));
  other.Open();
  {
    // The deferred transaction has not written yet and holds no lock, so the other connection gets
    // the write lock. Both end with this block, which frees the file for the next part.
    Transaction deferred(connection_);
    Transaction second(other, Transaction::Kind::Immediate);
  }
  Transaction immediate(connection_, Transaction::Kind::Immediate);
  try {
    Transaction second(other, Transaction::Kind::Immediate);
    FAIL() << "two write locks at once";
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "database is locked");
    EXPECT_EQ(e.Code(), SQLITE_BUSY);
  }
  EXPECT_FALSE(sqlite3_get_autocommit(other.Handle()) == 0) << "a failed BEGIN leaves nothing open";
  // The refusal of the second connection does not disturb the transaction that holds the lock.
  EXPECT_TRUE(InTransaction());
}

// ---- commands and readers ----

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = Connection(ConnectionText::Build(dir_.File("c.db")));
    connection_.Open();
    // One column per kind of affinity, so the tests can see how SQLite converts a value on storing
    // and the reader on reading.
    Command(connection_,
            "create table t(k INTEGER PRIMARY KEY, s TEXT, r REAL, i INTEGER, n NUMERIC)")
        .ExecuteNonQuery();
  }

  TempDir dir_;
  Connection connection_;
};

TEST_F(CommandTest, BoundValuesArriveUnchangedAndReadBackTyped) {
  Command insert(connection_, "insert into t(s, r, i, n) values (?1, ?2, ?3, ?4)");
  // Values go to the placeholders in the order they are added: the first to ?1, the next to ?2.
  // The quotes and the drop statement inside the text stay data.
  insert.AddText("O'Brien \"x\"; drop table t; --");
  insert.AddDouble(2.5);
  // The smallest 64-bit integer, written as a subtraction because its magnitude alone does not fit
  // a signed literal.
  insert.AddInt64(-9223372036854775807LL - 1);
  insert.AddNull();
  EXPECT_EQ(insert.ExecuteNonQuery(), 1);

  Command select(connection_, "select k, s, r, i, n from t");
  DataReader reader = select.ExecuteReader();
  // The column count and names are available before the first row is read; values are not.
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
  // The typed getters refuse a NULL instead of giving "" or 0, so nullable columns need an
  // IsDBNull test first. Statement's ColumnText, by contrast, reads a NULL as empty text.
  EXPECT_THROW((void)reader.GetString("n"), SqliteError);
  EXPECT_THROW((void)reader.GetDouble("n"), SqliteError);
  EXPECT_THROW((void)reader.GetInt64("n"), SqliteError);
  EXPECT_FALSE(reader.Read());
  // Asking again after the end must keep answering false; stepping a finished SQLite statement
  // again would start it over from the first row.
  EXPECT_FALSE(reader.Read());
  reader.Close();
  EXPECT_TRUE(reader.IsClosed());
  // A closed reader throws, so it cannot be mistaken for one that reached its end.
  EXPECT_THROW((void)reader.Read(), SqliteError);
}

TEST_F(CommandTest, ConvertsBetweenKindsTheWaySqliteStoresThem) {
  Command(connection_, "insert into t(s, r, i, n) values ('12.5', 7.0, 7, '007')")
      .ExecuteNonQuery();
  // The blob goes in unconverted even though its column is numeric, and 'abc' is no number, so
  // this row supplies the values that the getters must refuse.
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
  // A fraction is an error here instead of being cut off to 7.
  EXPECT_THROW((void)reader.GetInt64("r"), SqliteError);   // 7.5 has a fraction
  EXPECT_THROW((void)reader.GetDouble("n"), SqliteError);  // a blob
}

TEST_F(CommandTest, ReplacedTextAndParametersAndTheChangeCounter) {
  Command command(connection_, "insert into t(i) values (?1)");
  command.AddInt64(1);
  EXPECT_EQ(command.ExecuteNonQuery(), 1);
  // Starts the list afresh; otherwise the 2 would be added behind the 1, with only one placeholder
  // to take them.
  command.ClearParameters();
  command.AddInt64(2);
  EXPECT_EQ(command.ExecuteNonQuery(), 1);
  command.SetCommandText("update t set s = ?1");
  command.ClearParameters();
  command.AddText("x");
  // Without a where clause the update touches both rows inserted above.
  EXPECT_EQ(command.ExecuteNonQuery(), 2);
  EXPECT_EQ(connection_.Changes(), 2);
  command.SetCommandText("create table u(x)");
  command.ClearParameters();
  EXPECT_EQ(command.ExecuteNonQuery(), 2);  // DDL leaves the counter as it was
  command.SetCommandText("delete from t where i = 99");
  // A delete that matches nothing still sets the counter, to 0, unlike the schema statement before
  // it.
  EXPECT_EQ(command.ExecuteNonQuery(), 0);
}

TEST_F(CommandTest, FailuresCarrySqlitesMessage) {
  // Turns the outcome into a text, so success and failure can be compared in the same way.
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
  // This message and the one for two statements come from the command layer; SQLite itself accepts
  // an empty text and would simply run the first of two statements.
  EXPECT_EQ(message(""), "the command text holds no statement");
  EXPECT_EQ(message("insert into t(i) values (1); drop table t"),
            "the command text holds more than one statement");
  // A comment after the semicolon is not a second statement, so the text is accepted and its row
  // is stored.
  EXPECT_EQ(message("insert into t(i) values (1); -- a comment"), "no failure");
  Command short_of_parameters(connection_, "insert into t(i, s) values (?1, ?2)");
  // Only ?1 gets a value. SQLite would treat the unbound ?2 as NULL, but a command refuses to run
  // with too few.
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
    // Has read a row but not reached the end, so its select is still active. SQLite refuses to
    // drop a table while a select is reading on the same connection, so the reader's destructor
    // has to release it.
    DataReader reader = command.ExecuteReader();
    ASSERT_TRUE(reader.Read());
  }  // released here, mid-result
  command.SetCommandText("drop table t");
  EXPECT_NO_THROW(command.ExecuteNonQuery());
}

TEST_F(CommandTest, StatementsOnAClosedConnectionFail) {
  Command command(connection_, "select 1");
  // The command was built while the connection was open; the state that counts is the one at the
  // time it runs.
  connection_.Close();
  EXPECT_THROW((void)command.ExecuteReader(), SqliteError);
  EXPECT_THROW(command.ExecuteNonQuery(), SqliteError);
}

TEST_F(CommandTest, AReaderMayOutliveItsConnectionsClose) {
  Command command(connection_, "select 1 as one");
  DataReader reader = command.ExecuteReader();
  connection_.Close();  // release is deferred until the reader is done
  // The first Read comes after the close, so the reader fetches its row from a connection that its
  // owner has already given up.
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetInt64("one"), 1);
}

}  // namespace
}  // namespace creel::sqlite
