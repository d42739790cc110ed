// Personal records: which weights read as numbers, and what a log adds up to.
#include "logbook/personal_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace creel::logbook {
namespace {

// Checks the path from weight text to personal records: ReadWeight turns the stored text into a
// number or nothing, ComputeRecords sums up a log of such texts, and FormatWeight turns a number
// back into text. A weight that does not read as a number still counts as a catch but adds nothing
// to the total. The logs are built in memory in rising record number, which the checks for first,
// latest and ties rely on.
TEST(ReadWeight, TableOfTexts) {
  // A single comma works as a decimal point, so "1,5" is 1.5, while "1,000.5" has two separators
  // and is refused. Nine digits before the point and six after it still pass; a tenth or a seventh
  // does not.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"1.5", 1.5},
      {"1,5", 1.5},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-0", 0.0},
      {"1e3", std::nullopt},
      {"2", 2.0},
      {" 3.25 ", 3.25},
      {"+4", 4.0},
      {"-1.5", -1.5},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1,000.5", std::nullopt},
      {"1 5", std::nullopt},
      {"123456789", 123456789.0},
      {"1234567890", std::nullopt},
      {"0.000001", 0.000001},
      {"0.0000001", std::nullopt},
      {"1.5KG", std::nullopt},
      {"１.５", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"\t1", std::nullopt},
      {"-", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    const std::optional<double> got = ReadWeight(text);
    // This must stop the test on a mismatch, because the value is dereferenced below when one is
    // expected.
    ASSERT_EQ(got.has_value(), expected.has_value()) << '"' << text << '"';
    if (expected) {
      EXPECT_DOUBLE_EQ(*got, *expected) << '"' << text << '"';
    }
  }
}

TEST(FormatWeight, AtMostThreeDecimalsWithoutTrailingZeros) {
  EXPECT_EQ(FormatWeight(1.5), "1.5");
  EXPECT_EQ(FormatWeight(12), "12");
  EXPECT_EQ(FormatWeight(0.125), "0.125");
  // The sum is 0.30000000000000004 in binary floating point; rounding to three decimals hides the
  // error.
  EXPECT_EQ(FormatWeight(0.1 + 0.2), "0.3");
  EXPECT_EQ(FormatWeight(-0.0), "0");
  // Rounds to 0.000, and stripping the zeros must take the point along too.
  EXPECT_EQ(FormatWeight(0.0004), "0");
}

TEST(ComputeRecords, EmptyLog) {
  const PersonalRecords records = ComputeRecords({});
  EXPECT_EQ(records.catches, 0U);
  EXPECT_FALSE(records.first);
  EXPECT_FALSE(records.latest);
  EXPECT_FALSE(records.heaviest);
  EXPECT_TRUE(records.topNames.empty());
}

// The weights of the table above in one log: the numbers add up, the rest count as not recorded.
TEST(ComputeRecords, TotalsHeaviestAndFirstAndLatest) {
  const CatchLog log = {{2, "鲫鱼", "2024/1/2", "1.5"}, {3, "鲤鱼", "2024/1/3", "1,5"},
                        {5, "鲫鱼", "2024/1/5", ""},    {6, "草鱼", "2024/1/6", "abc"},
                        {8, "鲤鱼", "2024/1/8", "-0"},  {9, "鳜鱼", "2024/1/9", "1e3"},
                        {11, "青鱼", "2024/2/1", "4"},  {12, "鲢鱼", "2024/2/2", "4.0"}};
  const PersonalRecords records = ComputeRecords(log);
  EXPECT_EQ(records.catches, 8U);
  EXPECT_EQ(records.first, log.front());
  EXPECT_EQ(records.latest, log.back());
  // The readable weights are 1.5, 1.5, 0, 4 and 4. The text "-0" is a recorded weight of zero,
  // unlike the empty one, "abc" and "1e3", which make up the three unweighed.
  EXPECT_EQ(records.weighed, 5U);
  EXPECT_EQ(records.unweighed, 3U);
  EXPECT_DOUBLE_EQ(records.totalWeight, 11.0);
  // A tie goes to the lower record number.
  EXPECT_EQ(records.heaviest, log[6]);
}

TEST(ComputeRecords, TopFiveNamesByCountThenFirstCatch) {
  CatchLog log;
  std::int32_t number = 0;
  // Numbers rise by one across calls, so the order of the add calls decides which name was caught
  // first.
  const auto add = [&](const std::string& name, const std::string& weight, int times) {
    for (int i = 0; i < times; ++i) log.push_back({++number, name, "", weight});
  };
  add("f", "9", 1);  // one catch, heaviest overall, but not among the five
  add("a", "1", 2);
  add("b", "", 3);  // never weighed
  add("c", "2,5", 2);
  add("d", "1", 4);
  add("e", "7", 2);
  add("a", "3", 1);  // "a" now 3, first seen before "b"
  const PersonalRecords records = ComputeRecords(log);
  ASSERT_EQ(records.topNames.size(), 5U);
  // The counts are d 4, a 3, b 3, c 2, e 2 and f 1. Ties follow the first catch: a starts at
  // record 2 and b at 4, c at 7 and e at 13. That leaves f in sixth place.
  const std::vector<std::string> order = {"d", "a", "b", "c", "e"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(records.topNames[i].name, order[i]) << i;
  EXPECT_EQ(records.topNames[0].count, 4U);
  EXPECT_EQ(records.topNames[1].count, 3U);
  // The 3 comes from the separate last add, so a name's heaviest is taken over all its catches and
  // not just the first run.
  EXPECT_EQ(records.topNames[1].heaviest, 3.0);
  EXPECT_FALSE(records.topNames[2].heaviest);
  EXPECT_EQ(records.topNames[3].heaviest, 2.5);
  // The overall heaviest is searched in the whole log, not among the five listed names.
  EXPECT_EQ(records.heaviest->name, "f");
}

}  // namespace
}  // namespace creel::logbook
