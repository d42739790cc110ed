// ForEachSectionValues: a walk over every section with a few of its keys must give what
// ReadValue gives for each of them, whatever shape the text has (missing and repeated keys,
// repeated headers, white space, "\r\n" breaks, large sections) and whatever the store did to
// it since it was read (writes, deletes, a cached table).
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/ini/ini_parser.h"
#include "tests/support/temp_dir.h"

namespace creel {
namespace {

using Values = std::vector<std::optional<std::string>>;
using Walked = std::vector<std::pair<std::string, Values>>;

// Shared default for Walk and ReadOneByOne, so their results line up slot by slot: 0 is Name, 1 is
// Date, 2 is Weight. The expected tables below follow this order, with nullopt for a key the
// section lacks and "" for a key that is there without a value.
constexpr std::array<std::string_view, 3> kKeys = {"Name", "Date", "Weight"};

// Copies everything the callback is handed into owned strings, so a result can still be compared
// after the parser has moved on. The callback always returns true and so never ends the walk
// early. An exception from ForEachSectionValues passes through to the caller, which the key limit
// check relies on.
Walked Walk(const INIParser& ini, std::span<const std::string_view> keys = kKeys) {
  Walked walked;
  ini.ForEachSectionValues(keys, [&](std::string_view section, INIParser::SectionValues values) {
    Values copy;
    for (const auto& value : values) {
      // Keeps an absent value apart from an empty one; folding both into "" would hide a wrongly
      // reported key.
      copy.push_back(value ? std::optional<std::string>(std::string(*value)) : std::nullopt);
    }
    walked.emplace_back(std::string(section), std::move(copy));
    return true;
  });
  return walked;
}

// What the walk must give, read the slow way: every section by name, every key on its own.
Walked ReadOneByOne(INIParser& ini, std::span<const std::string_view> keys = kKeys) {
  Walked read;
  for (const std::string& section : ini.SectionNames()) {
    Values values;
    for (const std::string_view key : keys) {
      // ReadValue with "" as its default cannot tell a missing key from an empty one, so
      // IsKeyExists decides first.
      values.push_back(ini.IsKeyExists(section, key)
                           ? std::optional<std::string>(ini.ReadValue(section, key, ""))
                           : std::nullopt);
    }
    read.emplace_back(section, std::move(values));
  }
  return read;
}

class IniWalkTest : public ::testing::Test {
 protected:
  void WriteFile(const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a test opens it. Binary mode keeps "\r\n" as given.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Must stay above path_, whose initializer calls it; members are initialized in declaration
  // order.
  testing::TempDir dir_{"creel-ini-walk"};
  std::string path_ = dir_.File("FishRecord.ini");
};

// An empty Walked in `expected` demands that no section is found, which is not the same as
// nullopt, where no table is checked.
struct Shape {
  const char* what;
  std::string text;
  std::optional<Walked> expected;  // none: only as each read gives it
};

// Puts the wanted keys behind 60 filler lines, about 1,800 bytes into the section. Weight stands
// before Name, the reverse of kKeys, so the values must come back in the order asked, not in text
// order.
std::string LargeSection() {
  std::string text = "[big]\n";
  for (int i = 0; i < 60; ++i)
    text += "Filler" + std::to_string(i) + "=" + std::string(20, 'x') + "\n";
  return text + "Weight=9.5\nName=late\n";
}

TEST_F(IniWalkTest, GivesWhatEachReadGivesForEveryShapeOfText) {
  // The literal is split after \xA0 because a hex escape takes every hex digit that follows: the 1
  // of "1.5" would become part of it.
  const std::vector<Shape> shapes = {
      {"plain records",
       "\n[rawdata]\ncount=2\n\n[record1]\nName=bass\nDate=2024/5/1\nWeight=1.5\n\n[record2]\n"
       "Name=pike\nDate=2024/5/2\nWeight=3\n",
       Walked{{"rawdata", {std::nullopt, std::nullopt, std::nullopt}},
              {"record1", {"bass", "2024/5/1", "1.5"}},
              {"record2", {"pike", "2024/5/2", "3"}}}},
      {"missing keys and an empty section", "[record1]\nName=bass\n[record2]\n[record3]\nWeight=\n",
       Walked{{"record1", {"bass", std::nullopt, std::nullopt}},
              {"record2", {std::nullopt, std::nullopt, std::nullopt}},
              {"record3", {std::nullopt, std::nullopt, ""}}}},
      {"a key twice: the first line counts", "[record1]\nName=first\nWeight=1\nName=second\n",
       Walked{{"record1", {"first", std::nullopt, "1"}}}},
      {"a header twice: the first section counts",
       "[record1]\nName=first\n[record2]\nName=other\n[record1]\nName=again\nDate=2024/1/1\n",
       Walked{{"record1", {"first", std::nullopt, std::nullopt}},
              {"record2", {"other", std::nullopt, std::nullopt}}}},
      {"white space, comments and lines that are no keys",
       "[record1]\n; a note\n  Name = bass  \n\nnot a key line\nDate\t=\t2024/5/1\n#Weight=2\n"
       "Weight=\xC2\xA0"
       "1.5\n",
       std::nullopt},
      {"keys are told apart by case", "[record1]\nname=lower\nNAME=upper\nName=exact\n",
       Walked{{"record1", {"exact", std::nullopt, std::nullopt}}}},
      {"\\r\\n line breaks",
       "[record1]\r\nName=bass\r\nDate=2024/5/1\r\n[record2]\r\nName=pike\r\n",
       Walked{{"record1", {"bass", "2024/5/1", std::nullopt}},
              {"record2", {"pike", std::nullopt, std::nullopt}}}},
      {"a large section", LargeSection(), Walked{{"big", {"late", std::nullopt, "9.5"}}}},
      {"no sections", "Name=outside\n", Walked{}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    WriteFile(shape.text);
    INIParser ini;
    ini.Open(path_);
    // The walk runs straight after Open, before any single read has used this parser.
    const Walked walked = Walk(ini);
    if (shape.expected) {
      EXPECT_EQ(walked, *shape.expected);
    }
    EXPECT_EQ(walked, ReadOneByOne(ini));
    ini.Close();
  }
}

// Record2 is deleted and then written again: it returns behind record4 with only its new Date, and
// its old Name "pike" must stay gone.
TEST_F(IniWalkTest, FollowsTheStoreAfterWritesAndDeletes) {
  WriteFile("[record1]\nName=bass\nDate=2024/5/1\n[record2]\nName=pike\n[record3]\nName=carp\n");
  INIParser ini;
  ini.Open(path_);
  ini.WriteValue("record1", "Weight", std::string("2.5"));  // a parsed section now
  ini.WriteValue("record1", "Name", std::string("zander"));
  ini.KeyDelete("record1", "Date");
  ini.SectionDelete("record2");
  // The key exists afterwards with an empty value, so the table below has "" here and not nullopt.
  ini.WriteValue("record4", "Name", static_cast<const char*>(nullptr));  // "no text"
  ini.WriteValue("record2", "Date", std::string("2024/6/1"));            // back, at the end
  const Walked expected = {{"record1", {"zander", std::nullopt, "2.5"}},
                           {"record3", {"carp", std::nullopt, std::nullopt}},
                           {"record4", {"", std::nullopt, std::nullopt}},
                           {"record2", {std::nullopt, "2024/6/1", std::nullopt}}};
  EXPECT_EQ(Walk(ini), expected);
  EXPECT_EQ(Walk(ini), ReadOneByOne(ini));
  ini.Close();
  // And as the file was written (the flush puts sections where it merges them).
  INIParser again;
  again.Open(path_);
  EXPECT_EQ(Walk(again), ReadOneByOne(again));
  // Catches a section lost from the file, which the comparison above would miss if the walk and
  // the single reads both lacked it. The order is left open, so only the number, four, is
  // compared.
  EXPECT_EQ(Walk(again).size(), expected.size());
  again.Close();
}

TEST_F(IniWalkTest, ReadsACachedTableAndLeavesItAsItWas) {
  WriteFile("[record1]\nName=bass\nWeight=1\n[record2]\nName=pike\n");
  const Walked expected = {{"record1", {"bass", std::nullopt, "1"}},
                           {"record2", {"pike", std::nullopt, std::nullopt}}};
  for (int round = 0; round < 3; ++round) {  // the second and third Open reuse the cached table
    SCOPED_TRACE(round);
    INIParser ini;
    ini.Open(path_);
    EXPECT_EQ(Walk(ini), expected);
    // A single read after the walk, and then the next round, would show a table the walk had
    // changed.
    EXPECT_EQ(ini.ReadValue("record1", "Name", ""), "bass");
    ini.Close();
  }
}

TEST_F(IniWalkTest, StopsWhenToldAndTakesOnlyAFewKeys) {
  WriteFile("[a]\nk=1\n[b]\nk=2\n[c]\nk=3\n");
  INIParser ini;
  ini.Open(path_);
  std::vector<std::string> seen;
  const std::array<std::string_view, 1> key = {"k"};
  ini.ForEachSectionValues(key, [&](std::string_view section, INIParser::SectionValues values) {
    seen.emplace_back(std::string(section) + "=" + std::string(values[0].value_or("?")));
    // After "a=1" the size is 1 and the walk goes on; after "b=2" it is 2, the result is false and
    // [c] is never visited.
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=2"}));

  // No key: every section all the same; a key with "=" in it is never found.
  const std::array<std::string_view, 2> odd = {"k=1", ""};
  EXPECT_EQ(Walk(ini, {}), (Walked{{"a", {}}, {"b", {}}, {"c", {}}}));
  EXPECT_EQ(Walk(ini, odd), (Walked{{"a", {std::nullopt, std::nullopt}},
                                    {"b", {std::nullopt, std::nullopt}},
                                    {"c", {std::nullopt, std::nullopt}}}));

  // One key more than the limit, all of them empty names. The walk above accepted an empty name,
  // so the throw must come from the count.
  const std::array<std::string_view, INIParser::kMostWalkedKeys + 1> many{};
  EXPECT_THROW(Walk(ini, many), std::invalid_argument);
  ini.Close();
}

}  // namespace
}  // namespace creel
