// Personal records: which weights read as numbers, and what a log adds up to.
#include "logbook/personal_records.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "logbook/name_groups.h"
#include "tests/logbook/logbook_support.h"
#include "tests/support/temp_dir.h"

namespace creel::logbook {
namespace {

TEST(ReadWeight, TableOfTexts) {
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
      {"-", std::nullopt},
      {"12345678901234567890", std::nullopt},
      {"1.1234567890123456789012", std::nullopt},
      {"1.123456", 1.123456},
      {"  ", std::nullopt},
      {"- 1", std::nullopt},
      {"+-1", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    const std::optional<double> got = ReadWeight(text);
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

// A German locale of the test's own (glibc reads compiled locales from LOCPATH): "," is its
// decimal mark. False when this machine cannot make one (no localedef or no locale sources).
bool UseGermanNumbers(const std::filesystem::path& folder) {
  const std::string made =
      "localedef -c -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(made.c_str()) == -1) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(FormatWeight, SameUnderALocaleWithADecimalComma) {
  creel::testing::TempDir folder;
  if (!UseGermanNumbers(folder.Path())) GTEST_SKIP() << "no de_DE locale can be made here";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");  // the locale is in force
  EXPECT_EQ(FormatWeight(149.24), "149.24");
  EXPECT_EQ(FormatWeight(12), "12");
  EXPECT_EQ(FormatWeight(0.125), "0.125");
  EXPECT_EQ(ReadWeight("149,24"), 149.24);  // typed weights: both marks, as before
  EXPECT_EQ(ReadWeight("149.24"), 149.24);
  // Personal records figures, as the records card shows them.
  const std::vector<std::string> weights = {"149.24", "0,76"};
  double total = 0;
  for (const std::string& w : weights) total += *ReadWeight(w);
  EXPECT_EQ(FormatWeight(total), "150");
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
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

// Names are counted as the search compares them: spaces and tabs at the ends do not count, nor the
// case of A-Z; other letters (accented, Chinese) are compared as they are.
TEST(ComputeRecords, NamesGroupedAsTheSearchComparesThem) {
  CatchLog log;
  std::int32_t number = 0;
  const auto add = [&](const std::string& name, const std::string& weight) {
    log.push_back({++number, name, "", weight});
  };
  add("Bass", "1");
  add("bass", "3");
  add(" BASS\t", "2");
  add("Bäss", "9");  // not A-Z: a name of its own
  add("BÄSS", "");   // Ä is not folded: another one
  add("鲫鱼", "1");
  add("鲫鱼 ", "4");
  add("", "");
  add("  ", "");  // blank: the same as no name
  const PersonalRecords records = ComputeRecords(log);
  ASSERT_EQ(records.topNames.size(), 5U);
  EXPECT_EQ(records.topNames[0].name, "Bass");  // the first spelling
  EXPECT_EQ(records.topNames[0].count, 3U);
  EXPECT_EQ(records.topNames[0].heaviest, 3.0);
  EXPECT_EQ(records.topNames[1].name, "鲫鱼");
  EXPECT_EQ(records.topNames[1].count, 2U);
  EXPECT_EQ(records.topNames[1].heaviest, 4.0);
  EXPECT_EQ(records.topNames[2].name, "");
  EXPECT_EQ(records.topNames[2].count, 2U);
  EXPECT_EQ(records.topNames[3].name, "Bäss");
  EXPECT_EQ(records.topNames[4].name, "BÄSS");
}

// A negative weight is no weight: it neither lowers the total nor counts as weighed.
TEST(ComputeRecords, NegativeWeightsAreNotWeights) {
  const CatchLog log = {{1, "a", "", "-2"}, {2, "a", "", "1.5"}, {3, "b", "", "-0.5"}};
  const PersonalRecords records = ComputeRecords(log);
  EXPECT_EQ(records.weighed, 1U);
  EXPECT_EQ(records.unweighed, 2U);
  EXPECT_DOUBLE_EQ(records.totalWeight, 1.5);
  EXPECT_EQ(records.topNames[1].name, "b");
  EXPECT_FALSE(records.topNames[1].heaviest);
  EXPECT_FALSE(CatchWeight("-1"));
  EXPECT_EQ(CatchWeight("-0"), 0.0);
}

// Many distinct names (the table grows many times), with every one caught twice far apart.
TEST(ComputeRecords, ManyDistinctNamesAreEachCountedOnce) {
  CatchLog log;
  constexpr int kNames = 50000;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kNames; ++i) {
      const std::string name = (round == 0 ? "Fish " : "fISH ") + std::to_string(i);
      log.push_back({static_cast<std::int32_t>(log.size() + 1), name, "", std::to_string(i % 7)});
    }
  }
  log.push_back({static_cast<std::int32_t>(log.size() + 1), "fish 777", "", "100"});
  const PersonalRecords records = ComputeRecords(log);
  ASSERT_EQ(records.topNames.size(), 5U);
  EXPECT_EQ(records.topNames[0].name, "Fish 777");
  EXPECT_EQ(records.topNames[0].count, 3U);
  EXPECT_EQ(records.topNames[0].heaviest, 100.0);
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(records.topNames[i].name, "Fish " + std::to_string(i - 1));
    EXPECT_EQ(records.topNames[i].count, 2U);
  }
}

// The groups keep every spelling whole and findable, short, empty or longer than a block of the
// spellings' storage, while the table grows from its smallest size many times over.
TEST(NameGroups, SpellingsOfEverySizeSurviveTheTableGrowing) {
  NameGroups groups(0);
  std::vector<std::string> names = {"",
                                    "Bass",
                                    std::string(65535, 'a'),
                                    std::string(65536, 'b'),
                                    std::string(65537, 'c'),
                                    "Pike",
                                    std::string(200000, 'd'),
                                    "Carp"};
  for (int i = 0; i < 20000; ++i) names.push_back("fish " + std::to_string(i));
  names.push_back(std::string(70000, 'e') + "Z");
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(groups.Add(names[i]), i) << names[i].size();
  }
  ASSERT_EQ(groups.Size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(groups.Name(static_cast<std::uint32_t>(i)), names[i]) << i;
    std::string other = "\t" + names[i] + " ";  // another spelling of the same group
    for (char& c : other) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    ASSERT_EQ(groups.Add(other), i) << i;
  }
  EXPECT_EQ(groups.Add(std::string(65536, 'a')), names.size());  // one byte more: a new name
  EXPECT_EQ(groups.Name(static_cast<std::uint32_t>(names.size())), std::string(65536, 'a'));

  // A batch gives the same groups, new names numbered in order.
  NameBatch batch(groups);
  EXPECT_FALSE(batch.Push(" bass"));
  EXPECT_FALSE(batch.Push("Zander"));
  EXPECT_FALSE(batch.Push(names[6]));
  EXPECT_FALSE(batch.Push("ZANDER "));
  const auto found = batch.Resolve();
  EXPECT_EQ(std::vector<std::uint32_t>(found.begin(), found.end()),
            (std::vector<std::uint32_t>{1, static_cast<std::uint32_t>(names.size() + 1), 6,
                                        static_cast<std::uint32_t>(names.size() + 1)}));
  EXPECT_EQ(batch.Size(), 0U);
}

// The one-pass read of the file gives what the records read first give, whatever the order of
// the sections in the file.
TEST(ReadPersonalRecords, SameAsTheRecordsReadFirst) {
  testing::TempDir dir;
  const std::string file = dir.File("FishRecord.ini");
  std::string text = "[rawdata]\ncount=30\n";
  for (int n : {7, 3, 30, 1, 12, 25, 2, 9, 18, 4, 22, 15}) {
    text += "[record" + std::to_string(n) + "]\nName=" + (n % 2 == 0 ? "Carp" : "carp") +
            std::to_string(n % 3) + "\nDate=2024/1/" + std::to_string(n) +
            "\nWeight=" + (n == 9 ? "-3" : std::to_string(n % 5)) + "\n";
  }
  testing::WriteText(file, text);
  const PersonalRecords a = ReadPersonalRecords(file);
  const PersonalRecords b = ComputeRecords(ReadCatchLog(file));
  EXPECT_EQ(a.catches, 12U);
  EXPECT_EQ(a.catches, b.catches);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.first->number, 1);
  EXPECT_EQ(a.latest, b.latest);
  EXPECT_EQ(a.latest->number, 30);
  EXPECT_EQ(a.heaviest, b.heaviest);
  EXPECT_EQ(a.heaviest->number, 4);  // 4 kg: records 4 and 9 (-3 is none); the lower number
  EXPECT_EQ(a.weighed, b.weighed);
  EXPECT_DOUBLE_EQ(a.totalWeight, b.totalWeight);
  ASSERT_EQ(a.topNames.size(), b.topNames.size());
  for (std::size_t i = 0; i < a.topNames.size(); ++i) {
    EXPECT_EQ(a.topNames[i].name, b.topNames[i].name);
    EXPECT_EQ(a.topNames[i].count, b.topNames[i].count);
    EXPECT_EQ(a.topNames[i].heaviest, b.topNames[i].heaviest);
  }
  EXPECT_EQ(ReadPersonalRecords(dir.File("missing.ini")).catches, 0U);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.ini")));
}

// Records that miss keys or repeat them, and sections that are no records, read as the records
// read first give them.
TEST(ReadPersonalRecords, RecordsMissingOrRepeatingKeys) {
  testing::TempDir dir;
  const std::string file = dir.File("FishRecord.ini");
  testing::WriteText(file,
                     "[rawdata]\ncount=9\nName=not a record\nWeight=900\n"
                     "[record2]\nName=Perch\nWeight=2\nWeight=50\n"
                     "[record007]\nName=perch\nWeight=700\n"
                     "[record5]\nWeight=3.5\n"
                     "[record3]\nName= PERCH \nName=zander\nDate=2024/2/2\n"
                     "[record9]\nDate=2024/9/9\n"
                     "[record2]\nName=a repeated header\nWeight=80\n");
  const PersonalRecords a = ReadPersonalRecords(file);
  const PersonalRecords b = ComputeRecords(ReadCatchLog(file));
  EXPECT_EQ(a.catches, 4U);
  EXPECT_EQ(a.catches, b.catches);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.latest, b.latest);
  EXPECT_EQ(a.heaviest, b.heaviest);
  ASSERT_TRUE(a.heaviest.has_value());
  EXPECT_EQ(a.heaviest->number, 5);
  EXPECT_EQ(a.weighed, 2U);
  EXPECT_EQ(a.weighed, b.weighed);
  EXPECT_EQ(a.unweighed, b.unweighed);
  EXPECT_DOUBLE_EQ(a.totalWeight, 5.5);
  ASSERT_EQ(a.topNames.size(), b.topNames.size());
  for (std::size_t i = 0; i < a.topNames.size(); ++i) {
    EXPECT_EQ(a.topNames[i].name, b.topNames[i].name);
    EXPECT_EQ(a.topNames[i].count, b.topNames[i].count);
    EXPECT_EQ(a.topNames[i].heaviest, b.topNames[i].heaviest);
  }
  ASSERT_FALSE(a.topNames.empty());
  EXPECT_EQ(a.topNames[0].name, "Perch");
  EXPECT_EQ(a.topNames[0].count, 2U);
}

}  // namespace
}  // namespace creel::logbook
