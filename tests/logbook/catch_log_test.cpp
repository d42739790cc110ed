// The catch log read whole, searched, and appended to in one save.
#include "logbook/catch_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "logbook/catch_search.h"
#include "tests/logbook/logbook_support.h"
#include "tests/support/file_size_limit.h"

namespace creel::logbook {
namespace {

using creel::testing::LogText;
using creel::testing::ReadText;
using creel::testing::WriteText;

using CatchLogTest = creel::testing::LogFolderTest;

TEST(RecordNumber, OnlyCanonicalNumbersInRangeNameRecords) {
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"record1", 1},          {"record2147483647", 2147483647},
      {"record2147483648", 0}, {"record99999999999", 0},
      {"record007", 0},        {"record0", 0},
      {"record", 0},           {"record-1", 0},
      {"record1a", 0},         {"rawdata", 0},
      {"Record1", 0},          {"record 1", 0}};
  // Zero means "not a record", which is why record0 cannot name one. The upper bound is the 32-bit
  // maximum: 2147483647 is accepted and 2147483648, one more, is not.
  for (const auto& [section, number] : cases) EXPECT_EQ(RecordNumberOf(section), number) << section;
}

TEST_F(CatchLogTest, MissingFileIsAnEmptyLogAndIsNotCreated) {
  EXPECT_TRUE(ReadCatchLog(File()).empty());
  EXPECT_FALSE(std::filesystem::exists(File()));
  // With neither a counter nor records to go by, numbering starts at 1.
  EXPECT_EQ(NextRecordNumber(File()), 1);
}

TEST_F(CatchLogTest, ReadsEveryRecordInNumberOrderWithMissingKeysEmpty) {
  WriteText(
      File(),
      "[rawdata]\ncount=4\n[record3]\nName=鲤鱼\nWeight=2\n[record1]\nName=鲫鱼\nDate=2024/5/1\n"
      "Weight=1.5\n[record007]\nName=not a record\n[record4]\n[other]\nName=x\n");
  const CatchLog log = ReadCatchLog(File());
  // Of the six sections, record1, record3 and record4 count. The sections rawdata and other are
  // not records, and record007 is refused for its leading zeros. An empty section such as record4
  // still yields a catch.
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log[0], (Catch{1, "鲫鱼", "2024/5/1", "1.5"}));
  EXPECT_EQ(log[1], (Catch{3, "鲤鱼", "", "2"}));
  EXPECT_EQ(log[2], (Catch{4, "", "", ""}));
  // Reading changes nothing.
  EXPECT_NE(ReadText(File()).find("[record007]"), std::string::npos);
}

TEST_F(CatchLogTest, AppendGoesPastTheCounterAndEveryRecordInOneSave) {
  WriteText(File(),
            "[rawdata]\ncount=2\n[record1]\nName=a\n[record2]\nName=b\n[record9]\nName=c\n");
  const std::int32_t first =
      AppendCatches(File(), {{"翘嘴", "2024/6/1", "3"}, {"鳜鱼", "2024/6/2", ""}});
  // The counter says 2 but a record 9 exists, so the first new number is 10, one past the larger
  // of the two. Going by the counter alone would give 3 and run into record 9 later.
  EXPECT_EQ(first, 10);
  const CatchLog log = ReadCatchLog(File());
  ASSERT_EQ(log.size(), 5U);
  EXPECT_EQ(log[3], (Catch{10, "翘嘴", "2024/6/1", "3"}));
  EXPECT_EQ(log[4], (Catch{11, "鳜鱼", "2024/6/2", ""}));
  // The counter holds the last number used, not the next free one: two rows from 10 on end at 11.
  EXPECT_NE(ReadText(File()).find("count=11"), std::string::npos);
  EXPECT_EQ(NextRecordNumber(File()), 12);
  // The stored records are as they were: append only.
  EXPECT_EQ(log[0], (Catch{1, "a", "", ""}));
  EXPECT_EQ(log[2], (Catch{9, "c", "", ""}));
}

TEST_F(CatchLogTest, AppendThatCannotBeStoredLeavesTheFileAsItWas) {
  const std::string before = LogText(3);
  WriteText(File(), before);
  // A line break in the last row: the store refuses it after the first rows went to its cache.
  EXPECT_THROW(AppendCatches(File(), {{"a", "", ""}, {"b", "", ""}, {"c\nd", "", ""}}),
               std::invalid_argument);
  EXPECT_EQ(ReadText(File()), before);
  // Numbers past the 32-bit range: refused before anything is written.
  WriteText(File(), "[rawdata]\ncount=2147483646\n");
  // The two rows would need 2147483647 and 2147483648. The second does not fit, so the first is
  // not stored either.
  EXPECT_THROW(AppendCatches(File(), {{"a", "", ""}, {"b", "", ""}}), NumbersExhausted);
  EXPECT_EQ(ReadText(File()), "[rawdata]\ncount=2147483646\n");
  // The limit is inclusive: a single row may still take the last number.
  EXPECT_EQ(AppendCatches(File(), {{"a", "", ""}}), 2147483647);
}

// A save that fails while the file is written (here: past the process's file size limit, which
// holds for root too) leaves the log as it was, with no temporary file beside it.
TEST_F(CatchLogTest, AFailingSaveLeavesTheFileAsItWas) {
  const std::string before = LogText(50);
  WriteText(File(), before);
  // The names alone are 39 bytes each, so 2000 rows add at least 78,000 bytes, far over the 1000
  // bytes of room the limit leaves.
  std::vector<NewCatch> rows(2000,
                             NewCatch{"a long enough name for the file to grow", "2024/1/1", "1"});
  bool threw = false;
  try {
    // Scoped to the try block, so the limit object is gone before the checks below run.
    const testing::FileSizeLimit limit(before.size() + 1000);
    AppendCatches(File(), rows);
  } catch (const std::system_error&) {
    threw = true;
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(ReadText(File()), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    const std::string name = entry.path().filename().string();
    // A lock file may stay beside the log; any other name would be a leftover of the broken save.
    EXPECT_TRUE(name == "FishRecord.ini" || name.ends_with(".lock")) << name;
  }
  EXPECT_EQ(ReadCatchLog(File()).size(), 50U);
}

TEST(CatchSearch, NewestFirstAndFiltersByNameIgnoringLatinCase) {
  CatchSearch search(CatchLog{{1, "Pike", "d1", "1"},
                              {2, "鲫鱼", "d2", ""},
                              {5, "northern PIKE", "d5", "3"},
                              {7, "大鲫鱼王", "d7", "2"},
                              {8, "", "d8", ""}});
  ASSERT_EQ(search.Records().size(), 5U);
  EXPECT_EQ(search.Records().front().number, 8);
  EXPECT_EQ(search.Records().back().number, 1);
  // Filter gives indexes into Records(), so they are turned into record numbers here to keep the
  // expected lists readable.
  const auto numbers = [&](std::string_view query) {
    std::vector<std::int32_t> out;
    for (const std::uint32_t i : search.Filter(query)) out.push_back(search.Records()[i].number);
    return out;
  };
  EXPECT_EQ(numbers(""), (std::vector<std::int32_t>{8, 7, 5, 2, 1}));
  EXPECT_EQ(numbers("pike"), (std::vector<std::int32_t>{5, 1}));
  EXPECT_EQ(numbers("kE"), (std::vector<std::int32_t>{5, 1}));
  EXPECT_EQ(numbers("鲫鱼"), (std::vector<std::int32_t>{7, 2}));
  EXPECT_EQ(numbers("鲤"), (std::vector<std::int32_t>{}));
  // The whole query must occur in the name: the extra exclamation mark rules out record 5, which
  // matches up to that point.
  EXPECT_EQ(numbers("northern pike!"), (std::vector<std::int32_t>{}));
}

// Where a query sits in a name: at either end, the whole name, overlapping near-misses, one
// byte, a Chinese character (whose bytes must all match), longer than the name.
TEST(CatchSearch, FindsTheQueryAnywhereInTheName) {
  struct Case {
    std::string name;
    std::string query;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"pike", "pike", true},
      {"pike", "pik", true},
      {"pike", "ike", true},
      {"pike", "k", true},
      {"pike", "pikes", false},
      {"pike", "pke", false},
      {"aaab", "aab", true},
      {"abab", "bab", true},
      {"abcb", "abb", false},
      {"a-b-c", "b-c", true},
      {"鲫鱼王", "鱼", true},
      {"鲫鱼王", "鲫王", false},
      {"鲫鱼", "\xE9\xB2", true},
      {"x", "xx", false},
      {"", "a", false},
      {"fish 12345", "fish 42", false},
      {"fish 42", "fish 42", true},
      {"Fish 42", "FISH 4", true},
  };
  for (const Case& c : cases) {
    const CatchSearch search(CatchLog{{1, c.name, "", ""}});
    EXPECT_EQ(search.Filter(c.query).size(), c.matches ? 1U : 0U) << c.name << " / " << c.query;
    EXPECT_EQ(search.Filter(c.query, {0}).size(), c.matches ? 1U : 0U)
        << c.name << " / " << c.query;
  }
}

// Narrowing the matches of a query that the new one holds gives what a search of the whole log
// gives, typed character by character in either case; among other positions it keeps their order.
TEST(CatchSearch, NarrowingAQuerysMatchesGivesTheWholeSearch) {
  CatchSearch search(CatchLog{{1, "Pike", "", ""},
                              {2, "鲫鱼", "", ""},
                              {3, "northern PIKE", "", ""},
                              {4, "大鲫鱼王", "", ""},
                              {5, "pik", "", ""},
                              {6, "Spike", "", ""}});
  for (const std::string typed : {"PIKE", "spike", "鲫鱼王", "northern p"}) {
    std::vector<std::uint32_t> matches = search.Filter("");
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      const std::string query = typed.substr(0, n);
      matches = search.Filter(query, matches);
      EXPECT_EQ(matches, search.Filter(query)) << query;
    }
  }
  EXPECT_EQ(search.Filter("pi", {5, 0, 3}), (std::vector<std::uint32_t>{5, 0, 3}));
  EXPECT_EQ(search.Filter("pi", {}), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(search.Filter("", {4, 1}), (std::vector<std::uint32_t>{4, 1}));
  EXPECT_THROW((void)search.Filter("pi", {6}), std::out_of_range);
}

TEST_F(CatchLogTest, HundredThousandRecordsReadAndSearched) {
  WriteText(File(), LogText(100000));
  const CatchLog log = ReadCatchLog(File());
  ASSERT_EQ(log.size(), 100000U);
  EXPECT_EQ(log.back(), (Catch{100000, "fish 100000", "2024/1/1", "100000.5"}));
  const CatchSearch search(log);
  EXPECT_EQ(search.Filter("").size(), 100000U);
  // "fish 9999" and "fish 9999x": 1 + 10.
  EXPECT_EQ(search.Filter("FISH 9999").size(), 11U);
  // Many names contain "fish 1", but the newest comes first, so the first hit is record 100000.
  EXPECT_EQ(search.Records()[search.Filter("fish 1")[0]].number, 100000);
}

}  // namespace
}  // namespace creel::logbook
