// The CSV and JSON writers and the atomic file write.
#include "logbook/catch_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "logbook/catch_import.h"
#include "tests/logbook/logbook_support.h"
#include "tests/support/temp_dir.h"

namespace creel::logbook {
namespace {

using creel::testing::ReadText;
using creel::testing::TempDir;
using creel::testing::WriteText;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Hostile stored texts and how each goes into a CSV field.
struct FieldCase {
  std::string stored;
  std::string csv;
};

const std::vector<FieldCase>& HostileFields() {
  static const std::vector<FieldCase> cases = {
      {"plain", "plain"},
      {"鲫鱼", "鲫鱼"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+1", "'+1"},
      {"-0", "'-0"},
      {"@cmd", "'@cmd"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"'quoted", "''quoted"},
      {"=a,b", "\"'=a,b\""},
      {"x=1", "x=1"},
      {" spaced ", " spaced "},
      {"\xEF\xBB\xBF"
       "bom",
       "\xEF\xBB\xBF"
       "bom"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xE9\xB2", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
      // Longer texts, looked at eight bytes at a time: a bad byte past the first eight, in the
      // last word, and a quote at the very end.
      {"Northern pike\xFF", "Northern pike\xEF\xBF\xBD"},
      {"sixteen bytes!!\x80", "sixteen bytes!!\xEF\xBF\xBD"},
      {"a long name \"", "\"a long name \"\"\""},
  };
  return cases;
}

TEST(ValidUtf8, ReplacesEachBadByte) {
  EXPECT_EQ(ValidUtf8("鲫鱼 ok"), "鲫鱼 ok");
  EXPECT_EQ(ValidUtf8("\xF4\x90\x80\x80"),  // past U+10FFFF
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ValidUtf8("\xF0\x9F\x90\x9F"), "\xF0\x9F\x90\x9F");
  EXPECT_EQ(ValidUtf8Prefix("ab\x80"
                            "c"),
            2U);
  EXPECT_EQ(ValidUtf8Prefix("鲫鱼"), std::string("鲫鱼").size());
}

TEST(ToCsv, HeaderBomCrLfAndHostileFields) {
  EXPECT_EQ(ToCsv({}), std::string(kBom) + "number,name,date,weight\r\n");
  for (const FieldCase& field : HostileFields()) {
    const std::string csv = ToCsv({{7, field.stored, field.stored, field.stored}});
    EXPECT_EQ(csv, std::string(kBom) + "number,name,date,weight\r\n7," + field.csv + "," +
                       field.csv + "," + field.csv + "\r\n")
        << field.stored;
  }
}

// A log's CSV is its records' lines in order, each as that record alone gives it: plain
// records and ones that need quotes, a guard or repaired bytes mixed, and fields long enough
// that the text outgrows the room first set aside for it.
TEST(ToCsv, ALogIsEachRecordsLineInOrder) {
  const std::vector<FieldCase>& fields = HostileFields();
  std::vector<Catch> records;
  for (std::int32_t i = 0; i < 600; ++i) {
    const std::string& hostile = fields[static_cast<std::size_t>(i) % fields.size()].stored;
    const std::string longName(static_cast<std::size_t>(i % 7) * 90, 'x');
    records.push_back({i * 37 - 300, i % 3 == 0 ? hostile : "Carp" + longName,
                       i % 5 == 0 ? hostile : "2026/12/24", i % 2 == 0 ? "1.5" : hostile});
  }
  const std::string header = std::string(kBom) + "number,name,date,weight\r\n";
  std::string expected = header;
  for (const Catch& record : records) expected += ToCsv({record}).substr(header.size());
  EXPECT_EQ(ToCsv(records), expected);
}

// What the writer writes, the reader reads back as stored: every hostile field that the catch
// log can hold (no line breaks, valid UTF-8, a name that is not empty).
TEST(ToCsv, ReadsBackAsStored) {
  std::vector<Catch> records;
  std::int32_t number = 0;
  for (const FieldCase& field : HostileFields()) {
    if (field.stored.find_first_of("\r\n") != std::string::npos) continue;
    const std::string valid = ValidUtf8(field.stored);
    records.push_back({++number, valid.empty() ? "n" : valid, valid, valid});
  }
  const std::vector<NewCatch> back = ParseCatchCsv(ToCsv(records));
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i], (NewCatch{records[i].name, records[i].date, records[i].weight})) << i;
  }
}

TEST(ToJson, ArrayOfObjectsWithEscapes) {
  EXPECT_EQ(ToJson({}), "[]\n");
  EXPECT_EQ(
      ToJson({{1, "鲫鱼", "2024/1/1", "1.5"}, {2, "b", "", ""}}),
      "[\n  {\"number\": 1, \"name\": \"鲫鱼\", \"date\": \"2024/1/1\", \"weight\": \"1.5\"},\n"
      "  {\"number\": 2, \"name\": \"b\", \"date\": \"\", \"weight\": \"\"}\n]\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x01\x1f\x7f\b\f", "\\u0001\\u001f\\u007f\\b\\f"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"</script>", "</script>"},
      {"=1", "=1"},  // JSON keeps texts as stored: no formula guard
  };
  for (const auto& [stored, escaped] : cases) {
    EXPECT_EQ(ToJson({{3, stored, "", ""}}), "[\n  {\"number\": 3, \"name\": \"" + escaped +
                                                 "\", \"date\": \"\", \"weight\": \"\"}\n]\n")
        << escaped;
  }
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string file = dir.File("out.csv");
  WriteFileAtomically(file, "first");
  EXPECT_EQ(ReadText(file), "first");
  WriteFileAtomically(file, "second, longer text");
  EXPECT_EQ(ReadText(file), "second, longer text");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    ++entries;
  EXPECT_EQ(entries, 1U);
}

TEST(WriteFileAtomically, RefusesFoldersAndMissingFolders) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder");
  EXPECT_THROW(WriteFileAtomically(dir.File("folder"), "x"), std::system_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "folder"));
  EXPECT_THROW(WriteFileAtomically(dir.File("missing/out.csv"), "x"), std::system_error);
}

}  // namespace
}  // namespace creel::logbook
