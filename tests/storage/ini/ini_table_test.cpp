// The section table's name look-ups against a plain model (the first alive section of each name
// wins, a repeated header is given up), through every way a name gets in: headers read in one
// pass, sections added and removed one by one, before and after the table stops finding names
// by their numbers and hashes them all.
#include "storage/ini/ini_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace creel::ini_detail {
namespace {

constexpr std::uint32_t npos = SectionMap::npos;

// A SectionMap and the model it must agree with; names live as long as the fixture.
class NamedSections {
 public:
  std::string_view Keep(std::string name) { return m_Names.emplace_back(std::move(name)); }

  // Headers read from a text: appended, then entered in one pass.
  void ReadHeaders(const std::vector<std::string>& names) {
    const std::uint32_t from = map.SectionSlots();
    for (const std::string& name : names) {
      map.AppendLazy(Keep(name), {});
      m_Slots.push_back({name, !m_Alive.contains(name)});
      if (m_Slots.back().alive) m_Alive[name] = static_cast<std::uint32_t>(m_Slots.size() - 1);
    }
    map.IndexAppended(from);
  }
  void Add(const std::string& name) {
    const std::uint32_t got = map.AddSectionIfAbsent(Keep(name));
    if (m_Alive.contains(name)) {
      EXPECT_EQ(got, npos) << name;
      return;
    }
    EXPECT_EQ(got, m_Slots.size()) << name;
    m_Alive[name] = static_cast<std::uint32_t>(m_Slots.size());
    m_Slots.push_back({name, true});
  }
  void Remove(const std::string& name) {
    map.RemoveSection(map.FindSection(name));
    if (const auto it = m_Alive.find(name); it != m_Alive.end()) {
      m_Slots[it->second].alive = false;
      m_Alive.erase(it);
    }
  }
  // Every slot's name and state, and the look-up of each name and of `absent` ones, with a fresh
  // memory of the last section found and with the map's own.
  void Check(const std::vector<std::string>& absent = {}) const {
    ASSERT_EQ(map.SectionSlots(), m_Slots.size());
    EXPECT_EQ(map.LiveSections(), m_Alive.size());
    for (std::uint32_t s = 0; s < m_Slots.size(); ++s) {
      EXPECT_EQ(map.SectionName(s), m_Slots[s].name) << s;
      EXPECT_EQ(map.SectionAlive(s), m_Slots[s].alive) << m_Slots[s].name;
    }
    const auto expect = [&](const std::string& name) {
      const auto it = m_Alive.find(name);
      const std::uint32_t want = it == m_Alive.end() ? npos : it->second;
      std::uint32_t fresh = npos;
      EXPECT_EQ(map.FindSection(name, fresh), want) << "\"" << name << "\"";
      EXPECT_EQ(map.FindSection(name), want) << "\"" << name << "\"";
    };
    for (const Slot& slot : m_Slots) expect(slot.name);
    for (const std::string& name : absent) expect(name);
  }

  SectionMap map;

 private:
  struct Slot {
    std::string name;
    bool alive;
  };
  std::deque<std::string> m_Names;
  std::vector<Slot> m_Slots;
  std::map<std::string, std::uint32_t> m_Alive;
};

std::vector<std::string> Records(int from, int to, const std::string& prefix = "record") {
  std::vector<std::string> names;
  for (int i = from; i <= to; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Names that look numbered but are not the run's, or not numbered at all, as probes.
const std::vector<std::string> kLookAlikes = {"record",
                                              "record0",
                                              "record00",
                                              "record01",
                                              "record012",
                                              "record1234567890",
                                              "record-1",
                                              "record12",
                                              "Record1",
                                              "record 1",
                                              "recorda1",
                                              "1",
                                              "",
                                              "rawdata",
                                              "rawdata1",
                                              "record9x",
                                              "record4294967295",
                                              "record4294967297",
                                              "record999999999",
                                              "x"};

struct HeaderCase {
  const char* name;
  std::vector<std::string> headers;
  bool hashed;  // whether the names stop fitting a run of numbered names
};

class SectionTableHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SectionTableHeaders, FindEveryNameAsTheModelDoes) {
  NamedSections sections;
  sections.ReadHeaders(GetParam().headers);
  sections.Check(kLookAlikes);
  EXPECT_EQ(sections.map.Hashed(), GetParam().hashed);
  // A copy (a store's own table taken from a shared one) answers the same.
  const SectionMap copy = sections.map;
  for (std::uint32_t s = 0; s < copy.SectionSlots(); ++s) {
    if (!copy.SectionAlive(s)) continue;
    std::uint32_t fresh = npos;
    EXPECT_EQ(copy.FindSection(copy.SectionName(s), fresh), s);
  }
}

const std::uint32_t kOutside = SectionMap::kOutsideRun;

INSTANTIATE_TEST_SUITE_P(
    Documents, SectionTableHeaders,
    ::testing::Values(
        HeaderCase{"CatchLog", Join({{"record1", "rawdata"}, Records(2, 3000)}), false},
        HeaderCase{
            "GapsInTheNumbers", {"record2", "record7", "record8", "record40", "record41"}, false},
        HeaderCase{"NumbersOnly", {"1", "2", "10", "11"}, false},
        HeaderCase{"NineDigitNumbers", {"n1", "n99999999", "n999999999"}, false},
        HeaderCase{"LookAlikesBetweenRecords",
                   Join({Records(1, 5),
                         {"record012", "record1234567890", "Record9", "record"},
                         Records(6, 9)}),
                   false},
        HeaderCase{"RepeatedRecordHeaders",
                   {"record1", "record2", "record2", "rawdata", "record3", "record1", "rawdata"},
                   false},
        HeaderCase{"ARecordOutOfOrder",
                   Join({Records(1, 50), {"record7", "record3"}, Records(51, 60), {"record55"}}),
                   false},
        HeaderCase{"TwoPrefixes", Join({Records(1, 20, "a"), Records(1, 10, "b")}), false},
        // Names past sixteen bytes are compared by the library and looked up out of line.
        HeaderCase{"LongNames",
                   Join({Records(1, 12, "a record name past sixteen bytes "),
                         {"a plain section name past sixteen bytes", "record1",
                          "a record name past sixteen bytes 3"},
                         Records(13, 20, "a record name past sixteen bytes ")}),
                   false},
        HeaderCase{"ThePrefixOfTheFirstNumberedNameLeads", Join({{"v2"}, Records(1, kOutside + 1)}),
                   true},
        HeaderCase{"ManyPlainNames",
                   [] {
                     std::vector<std::string> names;
                     for (std::uint32_t i = 0; i <= kOutside; ++i) {
                       names.push_back(std::string(1, static_cast<char>('A' + i % 26)) +
                                       std::string(i / 26 + 1, 'z'));
                     }
                     return names;
                   }(),
                   true},
        HeaderCase{"NumbersFallingAfterThePlainOnes",
                   Join({{"rawdata", "settings"},
                         Records(1, 100),
                         {"record9", "record3"},
                         [] {
                           std::vector<std::string> names;
                           for (std::uint32_t i = 0; i < kOutside; ++i) {
                             names.push_back("record" + std::to_string(50 - i % 50));
                           }
                           return names;
                         }(),
                         Records(101, 120)}),
                   true},
        HeaderCase{"ARepeatedHeaderOverAndOver",
                   std::vector<std::string>(kOutside + 5, std::string("rawdata")), true},
        HeaderCase{"Empty", {}, false}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// Sections written, deleted and written again one at a time, in a random order drawn from names
// that continue the run, fall behind it, repeat, or are not numbered; checked against the model
// after every step, across the switch to hashing.
TEST(SectionTable, AddsAndRemovesOneAtATimeAsTheModelDoes) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    NamedSections sections;
    sections.ReadHeaders(Join({{"record1", "rawdata"}, Records(2, 40)}));
    int next = 41;
    bool wasHashed = false;
    for (int step = 0; step < 400; ++step) {
      const auto pick = random() % 10;
      std::string name;
      if (pick < 4) {
        name = "record" + std::to_string(next++);
      } else if (pick < 6) {
        name = "record" + std::to_string(1 + random() % static_cast<unsigned>(next));
      } else if (pick < 8) {
        name = kLookAlikes[random() % kLookAlikes.size()];
      } else {
        name = "plain" + std::to_string(random() % 30);
      }
      if (random() % 3 == 0) {
        sections.Remove(name);
      } else {
        sections.Add(name);
      }
      if (step % 8 == 0 || sections.map.Hashed() != wasHashed) sections.Check(kLookAlikes);
      wasHashed = sections.map.Hashed();
    }
    sections.Check(kLookAlikes);
    EXPECT_TRUE(wasHashed);  // enough names fell out of the run
  }
}

TEST(SectionTable, AClearedMapStartsARunAgain) {
  NamedSections sections;
  sections.ReadHeaders(std::vector<std::string>(kOutside + 2, std::string("x")));
  ASSERT_TRUE(sections.map.Hashed());
  sections.map.Clear();
  NamedSections fresh;
  fresh.map = sections.map;
  fresh.ReadHeaders(Records(1, 10));
  fresh.Check(kLookAlikes);
  EXPECT_FALSE(fresh.map.Hashed());
}

}  // namespace
}  // namespace creel::ini_detail
