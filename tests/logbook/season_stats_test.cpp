// Season statistics: totals per month, season, day and year, the weights' spread and the names
// caught most, on small logs; and the one-pass read of a log file giving the same figures.
#include "logbook/season_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/logbook/logbook_support.h"
#include "tests/support/temp_dir.h"

namespace creel::logbook {
namespace {

// Checks the season figures two ways: ComputeSeasonStats on logs built in memory, where the
// expected numbers are written out by hand, and ReadSeasonStats on files in a temporary folder,
// where the expected numbers come from ReadCatchLog followed by ComputeSeasonStats. The
// hand-checked tests therefore come first and carry the weight: the file tests only show that both
// ways agree. Dates go through one shared reader, and a date it cannot read moves a catch from its
// year to the undated tally while the whole log still counts it. The helpers compare tallies and
// whole scopes field by field, with a label that names the failing part.
CatchTally Tally(std::size_t catches, std::size_t weighed, double weight) {
  return {catches, weighed, weight};
}

// Uses EXPECT, not ASSERT, so one wrong field does not hide the other two. The weight is a sum of
// doubles, so it is compared with EXPECT_DOUBLE_EQ, which allows for a few last-place roundings.
void ExpectTally(const CatchTally& got, const CatchTally& expected, const std::string& what) {
  EXPECT_EQ(got.catches, expected.catches) << what;
  EXPECT_EQ(got.weighed, expected.weighed) << what;
  EXPECT_DOUBLE_EQ(got.weight, expected.weight) << what;
}

// The record number comes from the log's size before the push, so the rows are numbered 1, 2, 3 in
// the order given. That order matters to the tests: equal names are ranked by which was seen
// first.
CatchLog Numbered(const std::vector<std::array<std::string, 3>>& rows) {
  CatchLog log;
  for (const auto& [name, date, weight] : rows) {
    log.push_back({static_cast<std::int32_t>(log.size() + 1), name, date, weight});
  }
  return log;
}

// Single-letter fields take one digit or two, so 2024/5/1 and 2023/12/31 are both readable.
const DateReader kReader("y/M/d");

TEST(SeasonStats, EmptyLogHasNothing) {
  const SeasonStats stats = ComputeSeasonStats({}, kReader);
  EXPECT_EQ(stats.whole.total.catches, 0U);
  EXPECT_TRUE(stats.years.empty());
  EXPECT_TRUE(stats.whole.bestDays.empty());
  EXPECT_TRUE(stats.whole.weightBins.empty());
  EXPECT_TRUE(stats.whole.topNames.empty());
  EXPECT_EQ(stats.undated.catches, 0U);
  // A year without catches is answered with a null pointer, not with an empty scope, so a caller
  // has to check before using it.
  EXPECT_EQ(stats.Year(2024), nullptr);
}

TEST(SeasonStats, OneCatch) {
  const SeasonStats stats = ComputeSeasonStats(Numbered({{{"鲫鱼", "2024/5/1", "1.5"}}}), kReader);
  ExpectTally(stats.whole.total, Tally(1, 1, 1.5), "total");
  ASSERT_EQ(stats.years.size(), 1U);
  EXPECT_EQ(stats.years[0].year, 2024);
  // Months are indexed from 0, so May is 4.
  ExpectTally(stats.years[0].months[4], Tally(1, 1, 1.5), "May");
  ExpectTally(stats.years[0].seasons[static_cast<std::size_t>(Season::kSpring)], Tally(1, 1, 1.5),
              "spring");
  EXPECT_EQ(stats.whole.daysFished, 1U);
  ASSERT_EQ(stats.whole.weightBins.size(), 8U);  // 0.2 kg wide, up to 1.6
  // 1.5 / 0.2 is 7.5, so the catch falls in bin 7, the last of the eight.
  EXPECT_EQ(stats.whole.weightBins.back().catches, 1U);
  ASSERT_EQ(stats.whole.topNames.size(), 1U);
  EXPECT_EQ(stats.whole.topNames[0].heaviest, 1.5);
}

// Months, seasons and years over two years, with unreadable dates and weights that are not
// weights (empty, text, negative).
TEST(SeasonStats, MonthsSeasonsYearsAndTheUndated) {
  const CatchLog log = Numbered({
      {"鲫鱼", "2023/12/31", "2"},  // winter of 2023
      {"鲫鱼", "2024/1/5", "1"},    // winter of 2024
      {"鲤鱼", "2024/1/5", "abc"},
      {"鲤鱼", "2024/3/1", "3.5"},
      {"Bass", "2024/6/30", "-1"},  // no weight
      {"bass", "2024/6/30", "4"},
      {"bass", "2024/9/2", ""},
      {"草鱼", "昨天", "5"},      // undated
      {"草鱼", "", "1"},          // undated
      {"草鱼", "2024/2/30", ""},  // no such day: undated
  });
  const SeasonStats stats = ComputeSeasonStats(log, kReader);
  // The whole is the years plus the undated: 1 + 6 + 3 catches, and 2 + 8.5 + 6 in weight. Only
  // six of the ten weights are readable and not negative; the other four catches count without a
  // weight.
  ExpectTally(stats.whole.total, Tally(10, 6, 16.5), "whole");
  ExpectTally(stats.undated, Tally(3, 2, 6), "undated");
  ASSERT_EQ(stats.years.size(), 2U);
  const ScopeStats& y2023 = *stats.Year(2023);
  const ScopeStats& y2024 = *stats.Year(2024);
  ExpectTally(y2023.total, Tally(1, 1, 2), "2023");
  ExpectTally(y2024.total, Tally(6, 3, 8.5), "2024");
  ExpectTally(y2024.months[0], Tally(2, 1, 1), "2024 January");
  ExpectTally(y2024.months[5], Tally(2, 1, 4), "2024 June");
  ExpectTally(y2024.months[11], Tally(0, 0, 0), "2024 December");
  const auto season = [](Season s) { return static_cast<std::size_t>(s); };
  // A winter is made of the months of one calendar year, so December 2023 stays in 2023 and is not
  // joined to January 2024. The two catches here are both of 5 January.
  ExpectTally(y2024.seasons[season(Season::kWinter)], Tally(2, 1, 1), "2024 winter");
  ExpectTally(y2024.seasons[season(Season::kSpring)], Tally(1, 1, 3.5), "2024 spring");
  ExpectTally(y2024.seasons[season(Season::kSummer)], Tally(2, 1, 4), "2024 summer");
  ExpectTally(y2024.seasons[season(Season::kAutumn)], Tally(1, 0, 0), "2024 autumn");
  // The whole log's months add up every year's.
  ExpectTally(stats.whole.months[0], Tally(2, 1, 1), "January");
  ExpectTally(stats.whole.months[11], Tally(1, 1, 2), "December");
  ExpectTally(stats.whole.seasons[season(Season::kWinter)], Tally(3, 2, 3), "winter");
  // Counts distinct readable days, not catches: 5 January and 30 June have two catches each, which
  // leaves four days in 2024 and one in 2023.
  EXPECT_EQ(y2024.daysFished, 4U);
  EXPECT_EQ(stats.whole.daysFished, 5U);
  // The best days: most catches, then weight, then the earlier day.
  ASSERT_EQ(stats.whole.bestDays.size(), 5U);
  // 30 June and 5 January both have two catches and are parted by weight, 4 against 1. The three
  // days with one catch follow by weight: 3.5, 2, then none.
  EXPECT_EQ(stats.whole.bestDays[0].day, (CalendarDay{2024, 6, 30}));
  EXPECT_EQ(stats.whole.bestDays[1].day, (CalendarDay{2024, 1, 5}));
  EXPECT_EQ(stats.whole.bestDays[2].day, (CalendarDay{2024, 3, 1}));
  EXPECT_EQ(stats.whole.bestDays[3].day, (CalendarDay{2023, 12, 31}));
  EXPECT_EQ(stats.whole.bestDays[4].day, (CalendarDay{2024, 9, 2}));
  // Names: the undated count in the whole log, not in a year; Bass and bass are one.
  ASSERT_EQ(stats.whole.topNames.size(), 4U);
  // The group shows the spelling met first, though the other two catches are written in lower
  // case. Its heaviest is 4, since -1 and the empty text are not weights.
  EXPECT_EQ(stats.whole.topNames[0].name, "Bass");
  EXPECT_EQ(stats.whole.topNames[0].catches, 3U);
  EXPECT_EQ(stats.whole.topNames[0].heaviest, 4.0);
  EXPECT_EQ(stats.whole.topNames[1].name, "草鱼");  // 3, first seen after Bass
  EXPECT_EQ(stats.whole.topNames[1].heaviest, 5.0);
  // Both remaining names have two catches, so the one in the first row of the log leads.
  EXPECT_EQ(stats.whole.topNames[2].name, "鲫鱼");
  EXPECT_EQ(stats.whole.topNames[3].name, "鲤鱼");
  ASSERT_EQ(y2024.topNames.size(), 3U);
  EXPECT_EQ(y2024.topNames[0].name, "Bass");
  EXPECT_EQ(y2024.topNames[1].name, "鲤鱼");  // 2, first seen before 鲫鱼's 1
  EXPECT_EQ(y2024.topNames[1].heaviest, 3.5);
  EXPECT_EQ(y2024.topNames[2].name, "鲫鱼");
  EXPECT_EQ(y2024.topNames[2].catches, 1U);
  EXPECT_EQ(y2023.topNames[0].heaviest, 2.0);
}

// Bins start at 0 and end with the one that holds the heaviest catch. The cases pin the width too:
// 1.1 keeps 0.1 with twelve bins, while 2.4 at 0.2 would need thirteen and so moves on to 0.25.
TEST(SeasonStats, WeightBinsCoverTheHeaviestInNiceWidths) {
  struct Case {
    std::vector<std::string> weights;
    double width;
    // Expected catches per bin from 0 upwards; its length is also the expected number of bins.
    std::vector<std::size_t> counts;
  };
  // A weight on an edge belongs to the bin that starts there: with width 2, 5.99 goes to bin 2 and
  // 6 to bin 3. The case on the edges guards against plain division, since 0.3 / 0.1 comes out
  // just under 3 in doubles and would land one bin too low.
  const std::vector<Case> cases = {
      {{"0.5", "1", "1.05", "1.1"}, 0.1, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1}},
      {{"0", "2.4"}, 0.25, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {{"3", "3", "0.2"}, 0.5, {1, 0, 0, 0, 0, 0, 2}},
      {{"12", "0", "5.99", "6"}, 2, {1, 0, 1, 1, 0, 0, 1}},
      {{"0.3", "0.7", "1.1"}, 0.1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},  // on the edges
      {{"100", "59"}, 10, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {{"0"}, 0.1, {1}},
      {{"123456789"}, 20000000, {0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    CatchLog log;
    for (const std::string& weight : c.weights) {
      log.push_back({static_cast<std::int32_t>(log.size() + 1), "a", "2024/1/1", weight});
    }
    const SeasonStats stats = ComputeSeasonStats(log, kReader);
    const std::vector<WeightBin>& bins = stats.whole.weightBins;
    // Must stop the test on a mismatch, because the loop below indexes the expected counts by the
    // bins' size.
    ASSERT_EQ(bins.size(), c.counts.size()) << c.weights.front();
    ASSERT_LE(bins.size(), ScopeStats::kWeightBins);
    for (std::size_t i = 0; i < bins.size(); ++i) {
      EXPECT_NEAR(bins[i].from, c.width * static_cast<double>(i), 1e-9);
      EXPECT_NEAR(bins[i].to - bins[i].from, c.width, 1e-9);
      EXPECT_EQ(bins[i].catches, c.counts[i]) << c.weights.front() << " bin " << i;
    }
  }
}

// The file read in one pass gives what the records read first give, in any section order, with
// names grouped across years.
TEST(SeasonStats, ReadFromTheFileAsFromTheRecords) {
  testing::TempDir dir;
  const std::string file = dir.File("FishRecord.ini");
  std::string text = "[rawdata]\ncount=40\n";
  for (int n = 40; n >= 1; --n) {  // newest first in the file
    // The digit n % 4 gives four names of ten records each, in mixed case and with stray spaces.
    // Days stop at 28, so each date exists in its month and no catch is undated. Weights end in
    // .25, which doubles hold exactly, so the order of adding cannot change a sum.
    text += "[record" + std::to_string(n) + "]\nName=" + (n % 3 == 0 ? "Pike" : " pIKE") +
            std::to_string(n % 4) + (n % 2 == 0 ? " " : "") +
            "\nDate=" + std::to_string(2020 + n % 3) + "/" + std::to_string(1 + n % 12) + "/" +
            std::to_string(1 + n % 28) + "\nWeight=" + std::to_string(n % 5) + ".25\n";
  }
  // The leading zeros keep this section from being a record: the total stays 40 and no fifth name
  // appears.
  text += "[record007]\nName=not a record\n";
  testing::WriteText(file, text);
  const SeasonStats fromFile = ReadSeasonStats(file, kReader);
  const SeasonStats fromRecords = ComputeSeasonStats(ReadCatchLog(file), kReader);
  ExpectTally(fromFile.whole.total, fromRecords.whole.total, "total");
  EXPECT_EQ(fromFile.whole.total.catches, 40U);
  ASSERT_EQ(fromFile.years.size(), 3U);
  for (std::size_t y = 0; y < 3; ++y) {
    const ScopeStats& a = fromFile.years[y];
    const ScopeStats& b = fromRecords.years[y];
    EXPECT_EQ(a.year, b.year);
    for (std::size_t m = 0; m < 12; ++m) ExpectTally(a.months[m], b.months[m], "month");
    ASSERT_EQ(a.topNames.size(), b.topNames.size());
    for (std::size_t i = 0; i < a.topNames.size(); ++i) {
      EXPECT_EQ(a.topNames[i].name, b.topNames[i].name);
      EXPECT_EQ(a.topNames[i].catches, b.topNames[i].catches);
    }
  }
  // Four names, whatever the case and the trailing space.
  EXPECT_EQ(fromFile.whole.topNames.size(), 4U);
  EXPECT_EQ(fromFile.whole.topNames[0].catches, 10U);
  // A missing file reads as an empty log, not as an error, and reading must not create it.
  EXPECT_EQ(ReadSeasonStats(dir.File("missing.ini"), kReader).whole.total.catches, 0U);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.ini")));
}

// The ASSERTs guard the loops that index both lists, but they leave only this helper; the calling
// test goes on. Bin edges and heaviest weights are compared exactly, so both scopes must reach
// identical doubles.
void ExpectSameScope(const ScopeStats& a, const ScopeStats& b, const std::string& what) {
  EXPECT_EQ(a.year, b.year) << what;
  ExpectTally(a.total, b.total, what + " total");
  for (std::size_t m = 0; m < 12; ++m) ExpectTally(a.months[m], b.months[m], what + " month");
  for (std::size_t s = 0; s < 4; ++s) ExpectTally(a.seasons[s], b.seasons[s], what + " season");
  EXPECT_EQ(a.daysFished, b.daysFished) << what;
  ASSERT_EQ(a.bestDays.size(), b.bestDays.size()) << what;
  for (std::size_t i = 0; i < a.bestDays.size(); ++i) {
    EXPECT_EQ(a.bestDays[i].day, b.bestDays[i].day) << what;
    ExpectTally(a.bestDays[i].tally, b.bestDays[i].tally, what + " day");
  }
  ASSERT_EQ(a.weightBins.size(), b.weightBins.size()) << what;
  for (std::size_t i = 0; i < a.weightBins.size(); ++i) {
    EXPECT_EQ(a.weightBins[i].from, b.weightBins[i].from) << what;
    EXPECT_EQ(a.weightBins[i].catches, b.weightBins[i].catches) << what;
  }
  ASSERT_EQ(a.topNames.size(), b.topNames.size()) << what;
  for (std::size_t i = 0; i < a.topNames.size(); ++i) {
    EXPECT_EQ(a.topNames[i].name, b.topNames[i].name) << what;
    EXPECT_EQ(a.topNames[i].catches, b.topNames[i].catches) << what;
    EXPECT_EQ(a.topNames[i].heaviest, b.topNames[i].heaviest) << what;
  }
}

// The file read in one pass gives every figure the records read first give, for logs in record
// order (the walk over the file) and logs that leave it part-way (read again by number), with
// records that miss keys or repeat them; the progress only grows, from 0 up to at most 1.
TEST(SeasonStats, ReadFromTheFileAsFromTheRecordsInEveryOrder) {
  std::string inOrder = "[rawdata]\ncount=90\n";
  // The step skips 2, 5, 8 and so on, which leaves 60 records: 1, 3, 4, 6, 7 up to 90.
  for (int n = 1; n <= 90; n += 1 + n % 3) {  // gaps, as deleted records leave
    inOrder += "[record" + std::to_string(n) + "]\n";
    // The divisors 17, 13 and 11 drop the name, date or weight of different records: 34 lacks its
    // name, 13 its date and 22 its weight. No record up to 90 lacks two of them.
    if (n % 17 != 0)
      inOrder +=
          std::string("Name=") + (n % 2 == 0 ? " Bass" : "bASS ") + std::to_string(n % 5) + "\n";
    if (n % 13 != 0)
      inOrder += "Date=" + std::to_string(2022 + n % 3) + "/" + std::to_string(1 + n % 12) + "/" +
                 std::to_string(1 + n % 9) + "\n";
    if (n % 11 != 0)
      inOrder += "Weight=" + std::to_string(n % 7) + (n % 4 == 0 ? ",5" : ".75") + "\n";
    // Repeats keys inside one section, so both reads must agree on which line counts.
    if (n % 10 == 0) inOrder += "Name=a second name line\nWeight=99\n";
    // Puts sections that are not records in the middle of the walk, so their names must be treated
    // alike by both reads and not disturb record 40.
    if (n == 40) inOrder += "[note]\nName=not a record\n[record040]\nName=nor this\n";
  }
  // In the second file [record3] repeats a section already present, while [record2] fills a gap in
  // the numbers; both come after record 90 and so break the order.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"in record order", inOrder},
      {"one record out of order at the end",
       inOrder + "[record3]\nName=again\n[record2]\nName=BasS 3\nDate=2024/3/3\nWeight=1\n"},
      {"empty", ""},
      {"no records", "[rawdata]\ncount=0\n"}};
  for (const auto& [what, text] : files) {
    SCOPED_TRACE(what);
    testing::TempDir dir;
    const std::string file = dir.File("FishRecord.ini");
    testing::WriteText(file, text);
    std::vector<double> reported;
    const SeasonStats fromFile =
        ReadSeasonStats(file, kReader, [&](double fraction) { reported.push_back(fraction); });
    const SeasonStats fromRecords = ComputeSeasonStats(ReadCatchLog(file), kReader);
    ExpectSameScope(fromFile.whole, fromRecords.whole, "whole");
    ExpectTally(fromFile.undated, fromRecords.undated, "undated");
    ASSERT_EQ(fromFile.years.size(), fromRecords.years.size());
    for (std::size_t y = 0; y < fromFile.years.size(); ++y) {
      ExpectSameScope(fromFile.years[y], fromRecords.years[y], "year");
    }
    // Equal neighbours pass: the progress may stand still but not go back.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    for (const double fraction : reported) {
      EXPECT_GE(fraction, 0.0);
      EXPECT_LE(fraction, 1.0);
    }
    // Progress is reported exactly when the log has a catch, so a file without records never calls
    // the function.
    EXPECT_EQ(reported.empty(), fromRecords.whole.total.catches == 0);
  }
}

// Each year's figures are those of its catches alone, whether the years come one after the
// other in record order (undated catches between and around them) or mixed.
TEST(SeasonStats, EachYearAsItsCatchesAlone) {
  const std::vector<std::string> names = {"Bass", "Pike", "Carp", "Perch", "Zander", "Eel"};
  const auto make = [&](bool mixed) {
    CatchLog log;
    for (int i = 0; i < 300; ++i) {
      // In blocks, catches 0 to 99 are of 2021, 100 to 199 of 2022 and the rest of 2023; mixed,
      // the year changes with each catch.
      const int year = mixed ? 2021 + i % 3 : 2021 + i / 100;
      // The second condition makes the last catch of each block undated, so one sits right where
      // the year changes; the first makes catch 0 undated, before any year has begun.
      const bool undated = i % 17 == 0 || i % 100 == 99;
      const std::string date = undated ? "someday"
                                       : std::to_string(year) + "/" + std::to_string(1 + i % 12) +
                                             "/" + std::to_string(1 + i % 27);
      // Since 7i and i leave the same remainder by 6, the names simply rotate, and i / 50 shifts
      // the rotation by one every fifty catches. Weights vary likewise: catch 25 weighs 2.5, and
      // every eleventh has none.
      log.push_back({i + 1, names[static_cast<std::size_t>((i * 7 + i / 50) % 6)], date,
                     i % 11 == 0 ? "" : std::to_string(i % 23) + "." + std::to_string(i % 10)});
    }
    return log;
  };
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "mixed" : "one year after the other");
    const CatchLog log = make(mixed);
    const SeasonStats stats = ComputeSeasonStats(log, kReader);
    ASSERT_EQ(stats.years.size(), 3U);
    for (const ScopeStats& year : stats.years) {
      CatchLog alone;
      for (const Catch& entry : log) {
        const auto day = kReader.Read(entry.date);
        // Uses the same reader as the statistics, so undated catches drop out here as they do
        // there. The log's order is kept, which the ranking of equal names depends on.
        if (day && day->year == year.year) alone.push_back(entry);
      }
      const SeasonStats only = ComputeSeasonStats(alone, kReader);
      ASSERT_EQ(only.years.size(), 1U);
      ExpectSameScope(year, only.years[0], std::to_string(year.year));
    }
    // Makes sure the log really held undated catches, without which the test would not show that
    // they stay out of the years.
    EXPECT_GT(stats.undated.catches, 0U);
  }
}

// An exception from the progress function must reach the caller with its type intact, which lets a
// caller cancel a read. One record is enough to have the function called.
TEST(SeasonStats, WhatTheProgressThrowsEndsTheRead) {
  testing::TempDir dir;
  const std::string file = dir.File("FishRecord.ini");
  testing::WriteText(file, "[record1]\nName=bass\nDate=2024/5/1\n");
  EXPECT_THROW(
      (void)ReadSeasonStats(file, kReader, [](double) { throw std::runtime_error("cancelled"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace creel::logbook
