// Notes, a catch added with its own date and note, a record corrected in place, the newest
// records with gaps, the search over notes and the name suggestions.
#include "logbook/catch_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "logbook/catch_log.h"
#include "logbook/catch_search.h"
#include "logbook/catch_trash.h"
#include "logbook/name_suggestions.h"
#include "logbook/record_text.h"
#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_text.h"
#include "tests/logbook/logbook_support.h"

namespace creel::logbook {
namespace {

using creel::testing::ReadText;
using creel::testing::WriteText;

using CatchEditTest = creel::testing::LogFolderTest;

// Every check compares the raw file as well as the value returned, because a log that merely reads
// back the same could still have changed its layout.
TEST_F(CatchEditTest, ANoteIsWrittenAfterWeightOnlyWhenThereIsOne) {
  const Catch first = AddCatch(File(), {"鲫鱼", "2024/5/1", "1.5"});
  EXPECT_EQ(first, (Catch{1, "鲫鱼", "2024/5/1", "1.5", ""}));
  // Without a note: the three-key layout of a plain save.
  EXPECT_EQ(ReadText(File()),
            "\n[record1]\nName=鲫鱼\nDate=2024/5/1\nWeight=1.5\n\n[rawdata]\ncount=1\n");
  const Catch second = AddCatch(File(), {"鲤鱼", "2024/5/2", "", "水库北岸，早上 6 点"});
  EXPECT_EQ(second.number, 2);
  // Record 2 is appended at the end while the counter is raised from 1 to 2 where it stands, so
  // [rawdata] stays between the two records. The empty weight still gets its Weight= line; only
  // Note= is left out when there is nothing to store.
  EXPECT_EQ(ReadText(File()),
            "\n[record1]\nName=鲫鱼\nDate=2024/5/1\nWeight=1.5\n\n[rawdata]\ncount=2\n"
            "\n[record2]\nName=鲤鱼\nDate=2024/5/2\nWeight=\nNote=水库北岸，早上 6 点\n");
  // A note of spaces alone is no note.
  AddCatch(File(), {"x", "d", "1", "   "});
  EXPECT_EQ(ReadText(File()).find("Note=   "), std::string::npos);
  const CatchLog log = ReadCatchLog(File());
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log[1].note, "水库北岸，早上 6 点");
  EXPECT_EQ(log[2].note, "");
  // Appending many (an import) writes notes the same way.
  AppendCatches(File(), {{"a", "d", "1", "n1"}, {"b", "d", "2", ""}});
  // Three records are already saved, so the two appended here take numbers 4 and 5.
  const std::string text = ReadText(File());
  EXPECT_NE(text.find("[record4]\nName=a\nDate=d\nWeight=1\nNote=n1\n"), std::string::npos);
  EXPECT_NE(text.find("[record5]\nName=b\nDate=d\nWeight=2\n"), std::string::npos);
  // The check before this one would also match if a Note= line followed the weight, so its absence
  // needs a check of its own.
  EXPECT_EQ(text.find("[record5]\nName=b\nDate=d\nWeight=2\nNote"), std::string::npos);
}

TEST_F(CatchEditTest, TextsThatCannotBeStoredAreRefusedAndNothingIsWritten) {
  using Field = CatchTextRefused::Field;
  using Reason = CatchTextRefused::Reason;
  std::string longest;
  // Characters of three bytes tell a limit on characters from one on bytes: a note at the limit
  // takes three times as many bytes and must still be stored, while one more "x" makes it too
  // long.
  for (std::size_t i = 0; i < kMaxNoteCharacters; ++i) longest += "鱼";  // 3 bytes each
  struct Case {
    NewCatch entry;
    Field field;
    Reason reason;
  };
  const std::vector<Case> cases = {
      {{"", "d", "1"}, Field::kName, Reason::kEmpty},
      {{"a\nb", "d", "1"}, Field::kName, Reason::kLineBreak},
      {{"a", "d\r", "1"}, Field::kDate, Reason::kLineBreak},
      {{"a", "d", "1\r\n2"}, Field::kWeight, Reason::kLineBreak},
      {{"a", "d", "1", "line one\nline two"}, Field::kNote, Reason::kLineBreak},
      {{"a", "d", "1", longest + "x"}, Field::kNote, Reason::kTooLong},
  };
  // The log does not exist when the loop starts, and no case may create it. A text must therefore
  // be refused before the file is touched, and the exception has to name both the field and the
  // reason.
  for (const Case& c : cases) {
    try {
      (void)AddCatch(File(), c.entry);
      ADD_FAILURE() << "saved " << c.entry.name;
    } catch (const CatchTextRefused& refused) {
      EXPECT_EQ(refused.field(), c.field) << refused.what();
      EXPECT_EQ(refused.reason(), c.reason) << refused.what();
    }
    EXPECT_FALSE(std::filesystem::exists(File()));
  }
  // A thousand characters are fine, whatever their bytes.
  EXPECT_EQ(AddCatch(File(), {"a", "d", "1", longest}).note, longest);
  // The log holds the one record with the longest note by now, so a count of 1 afterwards shows
  // that the refused batch added nothing.
  EXPECT_THROW(AppendCatches(File(), {{"b", "d", "1", "x\ny"}}), CatchTextRefused);
  EXPECT_EQ(ReadCatchLog(File()).size(), 1U);
}

// EditCatch takes the record as the caller last read it and the new values, and returns the record
// as stored. The expected file is built by replacing one block of text in the old one, so a change
// to any byte outside record 3 fails the comparison.
TEST_F(CatchEditTest, AnEditChangesOnlyThatRecordsValues) {
  Saved(5);
  // Another record written by hand, with spaces the store would trim: its bytes must stay.
  std::string before = ReadText(File()) + "\n[record6]\n  Name = hand written  \n; a comment\n";
  WriteText(File(), before);
  const Catch seen = Record(3);
  const Catch after = EditCatch(File(), seen, {"fish three", seen.date, seen.weight, "on a worm"});
  EXPECT_EQ(after, (Catch{3, "fish three", seen.date, seen.weight, "on a worm"}));
  std::string expected = before;
  const std::string oldLines = "[record3]\nName=fish 3\nDate=" + seen.date + "\nWeight=3.5\n";
  const std::string newLines =
      "[record3]\nName=fish three\nDate=" + seen.date + "\nWeight=3.5\nNote=on a worm\n";
  ASSERT_NE(expected.find(oldLines), std::string::npos);
  expected.replace(expected.find(oldLines), oldLines.size(), newLines);
  EXPECT_EQ(ReadText(File()), expected);
  EXPECT_EQ(Record(3), after);

  // The note goes again, and the weight changes: only those lines.
  EditCatch(File(), after, {"fish three", seen.date, "4", ""});
  // The expected text starts from the first file again, not from the one with the note, so the
  // Note= line has to be gone entirely rather than left empty.
  std::string again = before;
  again.replace(again.find(oldLines), oldLines.size(),
                "[record3]\nName=fish three\nDate=" + seen.date + "\nWeight=4\n");
  EXPECT_EQ(ReadText(File()), again);

  // The hand-written record: its name is the same, so its line stays; the new weight is added
  // after its last line.
  const Catch hand = Record(6);
  EXPECT_EQ(hand.name, "hand written");
  // Record 6 has no Date key, which reads as empty. The edit gives an empty date too, so nothing
  // differs and no Date= line is added.
  EditCatch(File(), hand, {"hand written", "", "2"});
  EXPECT_EQ(ReadText(File()), again + "Weight=2\n");
}

// An edit goes through only while the stored record still equals the one the caller read.
// Otherwise it throws CatchConflict, with kChanged when the values differ and kGone when the
// number is not stored, and the file keeps its bytes.
TEST_F(CatchEditTest, AnEditOfWhatChangedOrWentSinceItWasReadIsRefused) {
  Saved(3);
  const Catch seen = Record(2);
  // This edit succeeds and makes the copy in seen out of date, as a second editor of the same log
  // would.
  EditCatch(File(), seen, {"changed elsewhere", seen.date, seen.weight});
  const std::string before = ReadText(File());
  try {
    EditCatch(File(), seen, {"my change", seen.date, seen.weight});
    ADD_FAILURE() << "a lost update";
  } catch (const CatchConflict& conflict) {
    EXPECT_EQ(conflict.kind(), CatchConflict::Kind::kChanged);
    EXPECT_EQ(conflict.number(), 2);
  }
  EXPECT_EQ(ReadText(File()), before);
  const Catch gone{9, "x", "", ""};
  try {
    EditCatch(File(), gone, {"y", "", ""});
    ADD_FAILURE() << "edited a record that is not there";
  } catch (const CatchConflict& conflict) {
    EXPECT_EQ(conflict.kind(), CatchConflict::Kind::kGone);
  }
  EXPECT_EQ(ReadText(File()), before);
  // An edit that changes nothing writes nothing.
  const auto stamp = std::filesystem::last_write_time(File());
  const Catch now = Record(2);
  EXPECT_EQ(EditCatch(File(), now, {now.name, now.date, now.weight}), now);
  EXPECT_EQ(std::filesystem::last_write_time(File()), stamp);
}

// Lines already in the file keep their CR LF ends, while lines the edit adds end in LF alone.
// Record 2 has no Date key, so its date goes after the section's last line and the note follows
// it, instead of the date moving up to its usual place before Weight.
TEST_F(CatchEditTest, AnEditOfAFileWithCarriageReturnsKeepsEveryOtherByte) {
  const std::string before =
      "[rawdata]\r\ncount=2\r\n[record1]\r\nName=a\r\nDate=d\r\nWeight=1\r\n\r\n"
      "[record2]\r\nName=b\r\nWeight=2\r\n";
  WriteText(File(), before);
  EditCatch(File(), Record(2), {"b", "5/1/2024", "2", "n"});
  EXPECT_EQ(ReadText(File()),
            "[rawdata]\r\ncount=2\r\n[record1]\r\nName=a\r\nDate=d\r\nWeight=1\r\n\r\n"
            "[record2]\r\nName=b\r\nWeight=2\r\nDate=5/1/2024\nNote=n\n");
  EXPECT_EQ(Record(2), (Catch{2, "b", "5/1/2024", "2", "n"}));
}

TEST_F(CatchEditTest, NewestRecordsAreTheListsRowsAndPassOverGaps) {
  Saved(25);
  // Without gaps: records 25 down to 6, as the list has always shown them.
  const std::vector<Catch> rows = NewestCatches(File(), 20);
  ASSERT_EQ(rows.size(), 20U);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto number = static_cast<std::int32_t>(25 - i);
    EXPECT_EQ(rows[i], Record(number)) << i;
  }
  // Removed records take no row: still twenty rows of stored records, newest first.
  for (const std::int32_t gone : {25, 24, 20, 7}) RemoveCatch(File(), Record(gone));
  const std::vector<Catch> gaps = NewestCatches(File(), 20);
  std::vector<std::int32_t> numbers;
  for (const Catch& row : gaps) numbers.push_back(row.number);
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{23, 22, 21, 19, 18, 17, 16, 15, 14, 13,
                                                12, 11, 10, 9,  8,  6,  5,  4,  3,  2}));
  // Fewer stored records than rows.
  EXPECT_EQ(NewestCatches(File(), 100).size(), 21U);
}

TEST_F(CatchEditTest, NewestRecordsFollowTheCounterAsTheListDoes) {
  struct Case {
    std::string text;
    std::vector<Catch> rows;
  };
  // The last case sets the counter to the largest 32-bit signed value with only records 5 and 1000
  // stored. Trying every number from the counter down would take about two thousand million steps,
  // so the look-up has to go by the records that exist.
  const std::vector<Case> cases = {
      {"", {}},
      {"[record1]\nName=a\n", {}},                        // no counter: nothing listed
      {"[rawdata]\ncount=abc\n[record1]\nName=a\n", {}},  // a counter that does not read
      {"[rawdata]\ncount=2\n[record1]\nName=a\n[record2]\nDate=d\n[record3]\nName=c\n",
       {{2, "", "d", ""}, {1, "a", "", ""}}},  // a missing key reads empty; 3 is past the counter
      {"[rawdata]\ncount=2147483647\n[record5]\nName=e\n[record1000]\nName=k\n",
       {{1000, "k", "", ""}, {5, "e", "", ""}}},  // a huge counter over few records
  };
  // Both forms of NewestCatches, from a file and from a parser already loaded, must give the same
  // rows for the same text.
  for (const Case& c : cases) {
    WriteText(File(), c.text);
    EXPECT_EQ(NewestCatches(File(), 20), c.rows) << c.text;
    INIParser ini;
    ini.OpenFromString(c.text);
    EXPECT_EQ(NewestCatches(ini, 20), c.rows) << c.text;
  }
  // A log that is not there reads as empty, and reading must not create it.
  std::filesystem::remove(File());
  EXPECT_TRUE(NewestCatches(File(), 20).empty());
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// A record's bytes kept on one line of the trash come back exactly, whatever they hold.
TEST(RecordBytes, EscapedBytesAreOneLineTheStoreKeepsAndComeBackExactly) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The random
  // strings are 0 to 39 bytes long and may hold any byte value, including NUL, line breaks and
  // invalid UTF-8.
  std::mt19937 random(11);
  std::vector<std::string> cases = {
      "",     "\n[record1]\nName=a\n",    " a ", "\\n", "\r\n\t\x01\x7f",
      "鱼　", "\xe3\x80\x80x\xe3\x80\x80"};
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    cases.push_back(bytes);
  }
  for (const std::string& bytes : cases) {
    const std::string line = detail::Escape(bytes);
    EXPECT_FALSE(detail::HasLineBreak(line));
    // Trim must find nothing to remove from the escaped line, or spaces at the ends of a record's
    // bytes would be lost once the line is stored and read.
    EXPECT_EQ(ini_detail::Trim(line), line);
    EXPECT_EQ(detail::Unescape(line), bytes);
  }
  // Text that Escape would not produce is refused, not guessed at: a lone backslash, an unknown
  // escape, a hex escape that is short or has wrong digits, and a raw line break.
  for (const std::string bad : {"\\", "\\q", "\\x4", "\\xzz", "a\nb"}) {
    EXPECT_FALSE(detail::Unescape(bad)) << bad;
  }
}

TEST(CatchSearchNote, TheSearchFindsTheNoteToo) {
  const CatchSearch search(CatchLog{{1, "鲫鱼", "", "", "Caught at the Dam"},
                                    {2, "dam fish", "", "", ""},
                                    {3, "鲤鱼", "", "", "near the bridge"}});
  // The results are row positions with the newest record first, not record numbers: row 0 is
  // record 3 and row 2 is record 1. "dam" therefore gives row 1 by its name and row 2 by its note,
  // whatever the case.
  EXPECT_EQ(search.Filter("dam"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(search.Filter("BRIDGE"), (std::vector<std::uint32_t>{0}));
  // With rows passed in, only those are searched. Record 1 also has "the" in its note, but it is
  // row 2 and so stays out.
  EXPECT_EQ(search.Filter("the", {0, 1}), (std::vector<std::uint32_t>{0}));
}

TEST(NameSuggestions, NamesThatBeginWithWhatIsTypedMostUsedFirst) {
  CatchLog log;
  std::int32_t number = 0;
  const auto add = [&](const std::string& name, int times) {
    for (int i = 0; i < times; ++i) log.push_back({++number, name, "", ""});
  };
  add("Carp", 3);
  add("carp", 5);  // another spelling: a name of its own
  add("Catfish", 3);
  add("鲫鱼", 2);
  add("鲤鱼", 4);
  add("  Bass  ", 1);
  add("", 7);  // never suggested
  add("Carp", 0);
  const NameSuggestions names(log);
  EXPECT_EQ(names.size(), 6U);
  // Names are ordered by use, then by latest record number. "carp" leads with 5 uses; "Catfish"
  // and "Carp" have 3 each, but "Catfish" was last used in record 11 and "Carp" in record 3.
  EXPECT_EQ(names.Suggest("ca"), (std::vector<std::string>{"carp", "Catfish", "Carp"}));
  EXPECT_EQ(names.Suggest("  CAR "), (std::vector<std::string>{"carp", "Carp"}));
  EXPECT_EQ(names.Suggest("鲤"), (std::vector<std::string>{"鲤鱼"}));
  EXPECT_EQ(names.Suggest("鱼"), std::vector<std::string>{});  // a beginning, not a part
  EXPECT_EQ(names.Suggest("bass"), (std::vector<std::string>{"Bass"}));
  EXPECT_EQ(names.Suggest("", 2), (std::vector<std::string>{"carp", "鲤鱼"}));
  EXPECT_EQ(names.Suggest("x"), std::vector<std::string>{});

  NameSuggestions kept = names;
  kept.Add("Catfish", 100);
  kept.Add("Catfish", 101);
  kept.Add("Cat", 102);
  // Two more uses bring "Catfish" to 5, level with "carp", and its record 101 is later than record
  // 8, so it moves to the front.
  EXPECT_EQ(kept.Suggest("ca"), (std::vector<std::string>{"Catfish", "carp", "Carp", "Cat"}));
  // Five calls use up all five uses, and a name with none left is no longer suggested.
  for (int i = 0; i < 5; ++i) kept.Take("Catfish");
  EXPECT_EQ(kept.Suggest("cat"), (std::vector<std::string>{"Cat"}));
}

TEST(NameSuggestions, AtMostEightOfManyNames) {
  CatchLog log;
  for (std::int32_t n = 1; n <= 1000; ++n) {
    log.push_back({n, "fish " + std::to_string(n % 100), "", ""});
  }
  const NameSuggestions names(log);
  // Eleven names match, "fish 1" and "fish 10" to "fish 19", so the limit cuts off three. "fish
  // 19" was last used in record 919 and "fish 18" in 918, which puts them first.
  const std::vector<std::string> shown = names.Suggest("fish 1");
  ASSERT_EQ(shown.size(), NameSuggestions::kMostShown);
  // Every "fish 1..." name is used ten times: the most recently used come first.
  EXPECT_EQ(shown[0], "fish 19");
  EXPECT_EQ(shown[1], "fish 18");
}

// Many names, many look-ups: the answers are the best names by a plain sort of every match, also
// after names come and go.
TEST(NameSuggestions, LongRunsGiveTheSameAnswerAsAFullSort) {
  std::mt19937 random(7);
  const std::vector<std::string> stems = {"carp", "Cat", "bass", "鲫鱼", "鲤", "pike", "p"};
  CatchLog log;
  // Seven stems with 3000 endings allow 21000 names for 20000 records, so most names have very few
  // uses and the order often rests on the latest record number.
  for (std::int32_t n = 1; n <= 20000; ++n) {
    const std::string& stem = stems[random() % stems.size()];
    log.push_back({n, stem + " " + std::to_string(random() % 3000), "", ""});
  }
  const auto reference = [](const CatchLog& records, std::string_view typed, std::size_t most) {
    std::map<std::string, std::pair<std::uint32_t, std::int32_t>> tally;
    for (const Catch& r : records) {
      auto& t = tally[r.name];
      ++t.first;
      t.second = std::max(t.second, r.number);
    }
    std::vector<std::pair<std::string, std::pair<std::uint32_t, std::int32_t>>> found;
    const std::string prefix = FoldCase(typed);
    for (const auto& entry : tally) {
      if (FoldCase(entry.first).starts_with(prefix)) found.push_back(entry);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      // The pair compares the number of uses first and the latest record number second, both with
      // the larger first. The name decides only when both are equal.
      if (a.second != b.second) return a.second > b.second;
      return a.first < b.first;
    });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < found.size() && i < most; ++i) names.push_back(found[i].first);
    return names;
  };
  const std::vector<std::string> typed = {"",  "c",  "ca", "CAR",  "carp 1",  "carp 12",
                                          "p", "pi", "鲫", "鲤 2", "bass 29", "z"};
  NameSuggestions names(log);
  // Round 0 asks the names as built from the log; rounds 1 and 2 ask again after 50 and 100
  // records have been added and as many removed.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& t : typed) {
      EXPECT_EQ(names.Suggest(t), reference(log, t, 8)) << t << " round " << round;
      EXPECT_EQ(names.Suggest(t, 3), reference(log, t, 3)) << t;
      EXPECT_EQ(names.Suggest(t, 16), reference(log, t, 16)) << t;
      EXPECT_EQ(names.Suggest(t, 30), reference(log, t, 30)) << t;
    }
    // Some names come and some go, as saves and removals keep them in step.
    for (int i = 0; i < 50; ++i) {
      // Each pass adds one record and removes one, so the log is back at 20000 and every new
      // record gets number 20001. The "carp new" names thus share a latest number, and those with
      // equal uses are ordered by name.
      const auto n = static_cast<std::int32_t>(log.size() + 1);
      log.push_back({n, "carp new " + std::to_string(i % 7), "", ""});
      names.Add(log.back().name, n);
      // The remainder leaves out the last position, so the record just added is not the one
      // removed.
      const std::size_t gone = random() % (log.size() - 1);
      // The name has to be taken out before the record is erased, since afterwards that position
      // holds another record.
      names.Take(log[gone].name);
      log.erase(log.begin() + static_cast<std::ptrdiff_t>(gone));
    }
  }
}

}  // namespace
}  // namespace creel::logbook
