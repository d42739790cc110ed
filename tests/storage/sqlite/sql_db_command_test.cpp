/*
 * Checks a record mapper end to end against a real SQLite file: the statement texts it builds, the
 * change counts it returns, the values that come back and the lines it writes to the console.
 * Model types describe themselves through a type name, a base and a property list, and the mapper
 * turns that description into tables, inserts, updates and selects. The fixture gives each test
 * its own database file and a console capture. Tests create a table first, through the mapper or
 * by raw SQL when they need a layout the mapper would not make, then write and read rows back.
 * Failures show up in two ways: SQLite's refusals are thrown, while an absent record or a value
 * that cannot be filled ends in an error line and an ordinary return value.
 */
#include "storage/sqlite/sql_db_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/console_log.h"
#include "storage/sqlite/character_data.h"
#include "tests/support/temp_dir.h"

namespace creel {
namespace {

using creel::testing::TempDir;
using host::ConsoleCapture;
using host::ConsoleLevel;

// A second model: a nullable text, a 64-bit integer, an unmapped property and a read-only one.
class Gadget : public BaseData {
 public:
  std::optional<std::string> Label;
  // Needs the full 64 bits on the way in and out; a trip through double would lose the low bit of
  // large values.
  std::int64_t Count = 0;
  double Hidden = 0.0;
  [[nodiscard]] std::optional<std::string> Computed() const { return "computed"; }

  // Becomes the table name, as in "drop table Gadget".
  static constexpr std::string_view TypeName = "Gadget";
  using ModelBase = BaseData;
  static std::span<const Property<Gadget>> Properties() {
    // Static storage keeps the list alive after the return, since the span only points at it. In
    // the descriptions, the first argument decides whether the property gets a column (false for
    // Hidden), and the last one whether that column is declared "null" or "not null".
    static const Property<Gadget> properties[] = {
        Field<&Gadget::Label>("Label", ModelHelp(true, "Label", "string", false, true)),
        Field<&Gadget::Count>("Count", ModelHelp(true, "Count", "INTEGER", false, false)),
        Field<&Gadget::Hidden>("Hidden", ModelHelp(false, "Hidden", "float", false, false)),
        ReadOnly<&Gadget::Computed>("Computed", ModelHelp(true, "Computed", "string", false, true)),
    };
    return properties;
  }
};

// What the compiler refuses as a model.
struct NotIdentifier {
  // The space is the one thing wrong here: the name goes into SQL text as a table name.
  static constexpr std::string_view TypeName = "Bad Name";
  using ModelBase = void;
  static std::span<const Property<NotIdentifier>> Properties() { return {}; }
};
// Has no type name, base or property list, so the check must answer false instead of failing to
// compile.
struct NoDescription {};
struct DescriptionByValue {  // a temporary list would dangle while a statement is built
  static constexpr std::string_view TypeName = "DescriptionByValue";
  using ModelBase = void;
  static std::vector<Property<DescriptionByValue>> Properties() { return {}; }
};
struct UnrelatedBase {
  static constexpr std::string_view TypeName = "UnrelatedBase";
  using ModelBase = BaseData;  // not actually a base
  static std::span<const Property<UnrelatedBase>> Properties() { return {}; }
};
// Checked while compiling, so a broken model rule stops the build before a test can run. The base
// class counts as a model in its own right.
static_assert(ModelType<CharacterData> && ModelType<BaseData> && ModelType<Gadget>);
static_assert(!ModelType<NotIdentifier> && !ModelType<NoDescription> &&
              !ModelType<DescriptionByValue> && !ModelType<UnrelatedBase>);

CharacterData Catch(std::optional<std::string> name, double weight,
                    std::optional<std::string> date) {
  // Id keeps its default of 0; tests that update a row set it afterwards, because the key is what
  // selects the row.
  CharacterData record;
  record.Name = std::move(name);
  record.Weight = weight;
  record.Date = std::move(date);
  return record;
}

// What filling one full row writes: one line per filled column, in column order, with the
// inherited Id last. The digits are a fixed prefix of the text.
const std::vector<std::string> kFourLines = {"1111111111Name", "1111111111Weight", "1111111111Date",
                                             "1111111111Id"};

class MapperTest : public ::testing::Test {
 protected:
  // Uses dir_ to build the mapper's path, so dir_ has to be declared before mapper_. The echo
  // switch is static and outlives the fixture, which is why the destructor turns it back on.
  MapperTest() : mapper_(dir_.File("mapper.db")) { host::ConsoleLog::SetEchoToStderr(false); }
  ~MapperTest() override { host::ConsoleLog::SetEchoToStderr(true); }

  // Runs raw SQL on the mapper's own connection (for tables the mapper would not make).
  void Sql(const std::string& text) {
    // Runs through a command of its own, so mapper_.sqlComm still holds the text of the mapper's
    // last statement for tests that compare it.
    sqlite::Command command(mapper_.sqlConn, text);
    command.ExecuteNonQuery();
  }
  std::int64_t Count() {
    // Needs the CharacterData table to exist; without it the query throws.
    sqlite::Command command(mapper_.sqlConn, "select count(*) from CharacterData");
    sqlite::DataReader reader = command.ExecuteReader();
    EXPECT_TRUE(reader.Read());
    return reader.GetInt64(0);
  }
  std::string TypeOf(const std::string& column, std::int64_t id) {
    // Asks for SQLite's storage class, which reading the value as a string would hide through
    // conversion. A column name cannot be a bound parameter, so it is joined into the text, while
    // the id is bound.
    sqlite::Command command(mapper_.sqlConn,
                            "select typeof(" + column + ") from CharacterData where Id = ?1");
    command.AddInt64(id);
    sqlite::DataReader reader = command.ExecuteReader();
    EXPECT_TRUE(reader.Read());
    return reader.GetString(0);
  }

  // Declared first, so it is destroyed last, after the mapper has let go of the database file
  // inside it.
  TempDir dir_;
  SqlDbCommand mapper_;
  ConsoleCapture capture_;
};

TEST_F(MapperTest, CreateTableRunsTheExactStatementAndFailsTheSecondTime) {
  EXPECT_EQ(mapper_.CreateTable<CharacterData>(), 0);
  // The comparison is byte for byte, double blanks included. The declared types matter to SQLite:
  // "string" matches none of its type rules and gets numeric affinity, "float" gets real affinity,
  // and INTEGER PRIMARY KEY makes Id the row's own key.
  EXPECT_EQ(
      mapper_.sqlComm.CommandText(),
      "create table CharacterData (Name string  not null ,Weight float  not null ,Date string  "
      "not null ,Id INTEGER  PRIMARY KEY AUTOINCREMENT  null )");
  try {
    mapper_.CreateTable<CharacterData>();
    FAIL() << "the table was created twice";
  } catch (const sqlite::SqliteError& e) {
    EXPECT_STREQ(e.what(), "table CharacterData already exists");
  }
  // A refused statement is reported by the exception alone, with no console line.
  EXPECT_TRUE(capture_.Texts().empty());
}

TEST_F(MapperTest, FixedCreateTableAndChangeCountsOfSchemaStatements) {
  EXPECT_EQ(mapper_.CreateTable(), 0);  // nothing changed yet on this connection
  EXPECT_EQ(mapper_.sqlComm.CommandText(), "create table tablename(id int ,name string)");
  // The table name is fixed in this overload, so a second call meets the table made by the first.
  EXPECT_THROW(mapper_.CreateTable(), sqlite::SqliteError);
  mapper_.CreateTable<CharacterData>();
  ASSERT_EQ(mapper_.Insert(Catch("a", 1, "d")), 1);
  // Creation and removal leave the count of the last row change.
  EXPECT_EQ(mapper_.CreateTable<Gadget>(), 1);
  EXPECT_EQ(mapper_.DeleteTable<Gadget>(), 1);
  EXPECT_EQ(mapper_.sqlComm.CommandText(), "drop table Gadget");
}

TEST_F(MapperTest, InsertBindsEveryValueSoQuotesAreStoredUnchanged) {
  mapper_.CreateTable<CharacterData>();
  // Joined into the statement text, this name would close its quotes and drop the table. Bound, it
  // is plain data.
  const std::string name = "O'Neil's pike'); drop table CharacterData; --";
  CharacterData record = Catch(name, 2.5, "2024/5/1");
  record.Id = 77;
  EXPECT_EQ(mapper_.Insert(record), 1);
  EXPECT_EQ(record.Id, 77);  // the assigned key is not written back
  const std::optional<CharacterData> back = mapper_.SelectById<CharacterData>(1);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Name, name);
  EXPECT_EQ(back->Weight, 2.5);
  EXPECT_EQ(back->Date, "2024/5/1");
  EXPECT_EQ(back->Id, 1);  // numbered by the database, not 77
  // These four lines come from the select; the insert writes none.
  EXPECT_EQ(capture_.Texts(ConsoleLevel::Info), kFourLines);
  EXPECT_TRUE(capture_.Texts(ConsoleLevel::Error).empty());
}

TEST_F(MapperTest, KeysAreNeverReusedAfterTheHighestRowIsDeleted) {
  mapper_.CreateTable<CharacterData>();
  // Uses up keys 1, 2 and 3. Deleting row 3 leaves 2 as the highest, and a plain INTEGER PRIMARY
  // KEY would hand out 3 again. AUTOINCREMENT remembers the largest key ever used, so the next row
  // gets 4.
  for (int k = 0; k < 3; ++k) mapper_.Insert(Catch("fish", 1, "d"));
  EXPECT_EQ(mapper_.DeleteById<CharacterData>(3), 1);
  // The key is written into the text as a number here, not bound.
  EXPECT_EQ(mapper_.sqlComm.CommandText(), "DELETE FROM CharacterData where Id = 3");
  mapper_.Insert(Catch("next", 1, "d"));
  EXPECT_FALSE(mapper_.SelectById<CharacterData>(3).has_value());
  const auto fourth = mapper_.SelectById<CharacterData>(4);
  ASSERT_TRUE(fourth.has_value());
  EXPECT_EQ(fourth->Name, "next");
}

TEST_F(MapperTest, AbsentNameIsStoredAsEmptyTextNotNull) {
  mapper_.CreateTable<CharacterData>();
  // Both text columns are declared not null, so binding NULL for the absent values would make
  // SQLite refuse the row.
  EXPECT_EQ(mapper_.Insert(Catch(std::nullopt, 1, std::nullopt)), 1);
  EXPECT_EQ(TypeOf("Name", 1), "text");
  EXPECT_EQ(TypeOf("Date", 1), "text");
  const auto back = mapper_.SelectById<CharacterData>(1);
  ASSERT_TRUE(back.has_value());
  // Compared with a filled optional on purpose: an absent name goes in and an empty, present one
  // comes out.
  EXPECT_EQ(back->Name, std::optional<std::string>(""));
}

TEST_F(MapperTest, AbsentRecordForInsertOrUpdateWritesItsLineAndChangesNothing) {
  mapper_.CreateTable<CharacterData>();
  mapper_.Insert(Catch("a", 1, "d"));
  capture_.Clear();
  // The template argument has to be spelled out, because nullptr gives the compiler no record type
  // to deduce.
  EXPECT_EQ(mapper_.Insert<CharacterData>(nullptr), -1);
  EXPECT_EQ(mapper_.Update<CharacterData>(nullptr), -1);
  const auto lines = capture_.Lines();
  ASSERT_EQ(lines.size(), 2U);
  // The two messages differ in their endings as well as in the method name: only this one closes
  // with a full-width exclamation mark.
  EXPECT_EQ(lines[0], std::make_pair(ConsoleLevel::Error, std::string("Insert()参数错误！")));
  EXPECT_EQ(lines[1], std::make_pair(ConsoleLevel::Error, std::string("Update()参数错误")));
  EXPECT_EQ(Count(), 1);
  const auto back = mapper_.SelectById<CharacterData>(1);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Name, "a");
}

TEST_F(MapperTest, UpdateOfAMissingKeyChangesNothingAndOfAnExistingOneSetsAllValues) {
  mapper_.CreateTable<CharacterData>();
  mapper_.Insert(Catch("a", 1, "d1"));
  mapper_.Insert(Catch("b", 2, "d2"));
  CharacterData missing = Catch("x", 9, "x");
  missing.Id = 99;
  // Update does not fall back to inserting: with no row 99 it reports 0 changes and the table
  // keeps its two rows.
  EXPECT_EQ(mapper_.Update(missing), 0);
  EXPECT_EQ(Count(), 2);

  // The apostrophe shows that Update handles quotes in values as Insert does. Row 1 is read
  // afterwards to prove that the change stayed within row 2.
  CharacterData changed = Catch("it's changed", 3.25, "2025/1/2");
  changed.Id = 2;
  EXPECT_EQ(mapper_.Update(changed), 1);
  const auto back = mapper_.SelectById<CharacterData>(2);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Id, 2);
  EXPECT_EQ(back->Name, "it's changed");
  EXPECT_EQ(back->Weight, 3.25);
  EXPECT_EQ(back->Date, "2025/1/2");
  const auto other = mapper_.SelectById<CharacterData>(1);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->Name, "a");

  CharacterData absent_name = Catch(std::nullopt, 1, "d");
  absent_name.Id = 1;
  EXPECT_EQ(mapper_.Update(absent_name), 1);
  EXPECT_EQ(TypeOf("Name", 1), "text");
}

TEST_F(MapperTest, DigitsWithLeadingZerosComeBackAsTheNumbersText) {
  mapper_.CreateTable<CharacterData>();
  // Both texts look like numbers, so the columns' numeric affinity stores them as integers. "007"
  // becomes 7 and loses its zeros, while "2024" becomes 2024 and reads back the same. A date such
  // as "2024/5/1" is no number and stays text.
  mapper_.Insert(Catch("007", 1, "2024"));
  EXPECT_EQ(TypeOf("Name", 1), "integer");  // "string" gives numeric affinity
  const auto back = mapper_.SelectById<CharacterData>(1);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Name, "7");
  EXPECT_EQ(back->Date, "2024");
}

TEST_F(MapperTest, DoublesAreStoredRoundedToFifteenDigits) {
  mapper_.CreateTable<CharacterData>();
  // The sum is 0.30000000000000004 as a double; at 15 significant digits it becomes 0.3 before it
  // is stored.
  mapper_.Insert(Catch("a", 0.1 + 0.2, "d"));
  mapper_.Insert(Catch("b", 1.0 / 3.0, "d"));
  // Replaces the 1/3 of row 2, so the value checked below proves that Update rounds too: 0.6666...
  // becomes 0.666666666666667, which is 15 digits.
  CharacterData updated = Catch("c", 2.0 / 3.0, "d");
  updated.Id = 2;
  mapper_.Update(updated);
  EXPECT_EQ(mapper_.SelectById<CharacterData>(1)->Weight, 0.3);
  EXPECT_EQ(mapper_.SelectById<CharacterData>(2)->Weight, 0.666666666666667);

  struct Case {
    double in;
    double out;
  };
  // For the second case, the 18 digits 123456789012345678 keep their first 15, and the following
  // 678 rounds the last of them up from 5 to 6, giving 123456789012346000. The near-zero case
  // shows that digits are counted from the first significant one, not from the decimal point.
  const Case cases[] = {{0.30000000000000004, 0.3},
                        {123456789012345678.0, 123456789012346000.0},
                        {-1.0000000000000002, -1.0},
                        {1e-300 / 3, 3.33333333333333e-301},
                        {0.0, 0.0},
                        {2.5, 2.5}};
  // Exact equality is intended: the result has to be the very double that the short decimal
  // literal gives.
  for (const Case& c : cases) EXPECT_EQ(RoundTo15SignificantDigits(c.in), c.out) << c.in;
  // NaN is unequal to itself, so it needs isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(RoundTo15SignificantDigits(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(RoundTo15SignificantDigits(-std::numeric_limits<double>::infinity()),
            -std::numeric_limits<double>::infinity());
}

TEST_F(MapperTest, SelectOfAMissingKeyIsAbsentAndSilent) {
  mapper_.CreateTable<CharacterData>();
  mapper_.Insert(Catch("a", 1, "d"));
  EXPECT_FALSE(mapper_.SelectById<CharacterData>(2).has_value());
  EXPECT_FALSE(mapper_.SelectById<CharacterData>(-1).has_value());
  // The text is that of the latest select, and the negative key goes into it like any other.
  EXPECT_EQ(mapper_.sqlComm.CommandText(), "SELECT * FROM CharacterData where Id = -1");
  EXPECT_TRUE(capture_.Texts().empty());
}

TEST_F(MapperTest, TwoSelectsInARowBothSucceed) {
  mapper_.CreateTable<CharacterData>();
  mapper_.Insert(Catch("a", 1, "d"));
  mapper_.Insert(Catch("b", 2, "d"));
  EXPECT_EQ(mapper_.SelectById<CharacterData>(1)->Name, "a");
  EXPECT_EQ(mapper_.SelectById<CharacterData>(2)->Name, "b");
  // Each select writes its own four lines, so two of them give the list twice.
  std::vector<std::string> eight = kFourLines;
  eight.insert(eight.end(), kFourLines.begin(), kFourLines.end());
  EXPECT_EQ(capture_.Texts(ConsoleLevel::Info), eight);
  // No result is left open: the schema can change right away.
  EXPECT_NO_THROW(mapper_.DeleteTable<CharacterData>());
}

TEST_F(MapperTest, TableWithoutADateColumnFillsTheRest) {
  // Uses the model's table name, so the mapper reads this table as its own although the Date
  // column is not there.
  Sql("create table CharacterData (Name string not null, Weight float not null, Id INTEGER PRIMARY "
      "KEY AUTOINCREMENT)");
  Sql("insert into CharacterData (Name, Weight) values ('carp', 4.5)");
  const auto back = mapper_.SelectById<CharacterData>(1);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Name, "carp");
  EXPECT_EQ(back->Weight, 4.5);
  // A property without a column keeps the value of a fresh record, gets no line, and does not stop
  // the fill.
  EXPECT_FALSE(back->Date.has_value());
  EXPECT_EQ(capture_.Texts(),
            (std::vector<std::string>{"1111111111Name", "1111111111Weight", "1111111111Id"}));
}

TEST_F(MapperTest, LowerCaseColumnIsNotFilled) {
  // SQLite ignores case in column names, but the mapper matches them to properties exactly, so
  // "name" finds no property called Name.
  Sql("create table CharacterData (name string, Weight float, Date string, Id INTEGER PRIMARY KEY "
      "AUTOINCREMENT)");
  Sql("insert into CharacterData (name, Weight, Date) values ('carp', 4.5, 'd')");
  const auto back = mapper_.SelectById<CharacterData>(1);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->Name.has_value());
  EXPECT_EQ(back->Date, "d");
  EXPECT_EQ(capture_.Texts(),
            (std::vector<std::string>{"1111111111Weight", "1111111111Date", "1111111111Id"}));
}

TEST_F(MapperTest, NullWeightEndsTheFillWithItsErrorLine) {
  Sql("create table CharacterData (Name string, Weight float, Date string, Id INTEGER PRIMARY KEY "
      "AUTOINCREMENT)");
  Sql("insert into CharacterData (Name, Weight, Date) values ('carp', NULL, 'd')");
  // The carp's name was already read by then, yet the caller gets no record at all instead of a
  // half-filled one.
  EXPECT_FALSE(mapper_.SelectById<CharacterData>(1).has_value());
  const auto lines = capture_.Lines();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], std::make_pair(ConsoleLevel::Info, std::string("1111111111Name")));
  // The line for a column is written before its value is converted, so Weight appears even though
  // it fails. Date and Id are not reached.
  EXPECT_EQ(lines[1], std::make_pair(ConsoleLevel::Info, std::string("1111111111Weight")));
  EXPECT_EQ(lines[2].first, ConsoleLevel::Error);
  EXPECT_EQ(lines[2].second,
            "DataReaderToData()CharacterData转换出错,the value of column \"Weight\" is NULL");
  // The mapper goes on working after the failed fill.
  Sql("update CharacterData set Weight = 1");
  EXPECT_TRUE(mapper_.SelectById<CharacterData>(1).has_value());
}

TEST_F(MapperTest, ValueThatDoesNotFitItsPropertyEndsTheFill) {
  Sql("create table CharacterData (Name string, Weight text, Date string, Id INTEGER PRIMARY KEY "
      "AUTOINCREMENT)");
  // The text "heavy" is no number, so it cannot be read into the double property.
  Sql("insert into CharacterData (Name, Weight, Date) values ('carp', 'heavy', 'd')");
  EXPECT_FALSE(mapper_.SelectById<CharacterData>(1).has_value());
  const auto errors = capture_.Texts(ConsoleLevel::Error);
  ASSERT_EQ(errors.size(), 1U);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the reason after the comma open.
  EXPECT_EQ(errors[0].rfind("DataReaderToData()CharacterData转换出错,", 0), 0U) << errors[0];
}

TEST_F(MapperTest, DeleteAndDrop) {
  mapper_.CreateTable<CharacterData>();
  mapper_.Insert(Catch("a", 1, "d"));
  // A key without a row is no error for a delete; it just counts 0.
  EXPECT_EQ(mapper_.DeleteById<CharacterData>(5), 0);
  EXPECT_EQ(mapper_.DeleteById<CharacterData>(1), 1);
  EXPECT_FALSE(mapper_.SelectById<CharacterData>(1).has_value());
  mapper_.DeleteTable<CharacterData>();
  try {
    (void)mapper_.SelectById<CharacterData>(1);
    FAIL() << "selected from a dropped table";
  } catch (const sqlite::SqliteError& e) {
    EXPECT_STREQ(e.what(), "no such table: CharacterData");
  }
  // A missing table is thrown, unlike a missing row, which a select reports as an absent record.
  EXPECT_THROW(mapper_.DeleteTable<CharacterData>(), sqlite::SqliteError);
  EXPECT_THROW(mapper_.Insert(Catch("a", 1, "d")), sqlite::SqliteError);
}

TEST_F(MapperTest, NotNullViolationReachesTheCaller) {
  mapper_.CreateTable<CharacterData>();
  // SQLite stores a NaN as NULL, which the Weight column refuses.
  try {
    mapper_.Insert(Catch("a", std::numeric_limits<double>::quiet_NaN(), "d"));
    FAIL() << "a NULL weight was stored";
  } catch (const sqlite::SqliteError& e) {
    EXPECT_STREQ(e.what(), "NOT NULL constraint failed: CharacterData.Weight");
  }
  // The refused insert leaves no partial row behind.
  EXPECT_EQ(Count(), 0);
}

TEST_F(MapperTest, UnmappedAndReadOnlyPropertiesFollowTheirDescriptions) {
  EXPECT_EQ(mapper_.CreateTable<Gadget>(), 0);
  // Hidden has no column because its description leaves it unmapped, while the read-only Computed
  // does get one. Label's "null" and Count's "not null" follow from the descriptions, and the
  // inherited key comes last.
  EXPECT_EQ(
      mapper_.sqlComm.CommandText(),
      "create table Gadget (Label string  null ,Count INTEGER  not null ,Computed string  null ,"
      "Id INTEGER  PRIMARY KEY AUTOINCREMENT  null )");
  Gadget gadget;
  gadget.Label = "reel";
  // The value is 2 to the 53rd plus 1; passing through a double would turn the final 3 into a 2.
  gadget.Count = 9007199254740993LL;  // beyond a double's exact range
  gadget.Hidden = 5.0;
  EXPECT_EQ(mapper_.Insert(gadget), 1);
  const auto back = mapper_.SelectById<Gadget>(1);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Label, "reel");
  EXPECT_EQ(back->Count, 9007199254740993LL);
  // The 5.0 was not written anywhere, so the record read back holds the member's default.
  EXPECT_EQ(back->Hidden, 0.0);
  // The read-only value was stored, but is never filled.
  EXPECT_EQ(capture_.Texts(),
            (std::vector<std::string>{"1111111111Label", "1111111111Count", "1111111111Id"}));
  // Read by raw SQL, since the mapper does not carry this column back into a record.
  sqlite::Command command(mapper_.sqlConn, "select Computed from Gadget");
  sqlite::DataReader reader = command.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetString("Computed"), "computed");
}

TEST_F(MapperTest, MappingOrderIsOwnPropertiesThenTheBases) {
  std::vector<std::string> order;
  // This order decides the column order in the create statement and so, with "SELECT *", the order
  // of the console lines.
  ForEachProperty<CharacterData>(
      [&](const auto& property) { order.emplace_back(property.Name()); });
  EXPECT_EQ(order, (std::vector<std::string>{"Name", "Weight", "Date", "Id"}));
  const CharacterData fresh = CreateRecord<CharacterData>();
  EXPECT_FALSE(fresh.Name.has_value());
  EXPECT_FALSE(fresh.Date.has_value());
  EXPECT_EQ(fresh.Weight, 0.0);
  EXPECT_EQ(fresh.Id, 0);
}

}  // namespace
}  // namespace creel
