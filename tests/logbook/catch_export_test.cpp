// The CSV and JSON writers and the atomic file write.
#include "logbook/catch_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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
  EXPECT_EQ(ToCsv({}), std::string(kBom) + "number,name,date,weight,note\r\n");
  for (const FieldCase& field : HostileFields()) {
    const std::string csv = ToCsv({{7, field.stored, field.stored, field.stored, field.stored}});
    EXPECT_EQ(csv, std::string(kBom) + "number,name,date,weight,note\r\n7," + field.csv + "," +
                       field.csv + "," + field.csv + "," + field.csv + "\r\n")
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
                       i % 5 == 0 ? hostile : "2026/12/24", i % 2 == 0 ? "1.5" : hostile,
                       i % 4 == 0 ? "" : (i % 8 == 1 ? hostile : "windy")});
  }
  const std::string header = std::string(kBom) + "number,name,date,weight,note\r\n";
  std::string expected = header;
  for (const Catch& record : records) expected += ToCsv({record}).substr(header.size());
  EXPECT_EQ(ToCsv(records), expected);
}

// What the writer writes, the reader reads back as stored: every hostile field that the catch
// log can hold (no line breaks, valid UTF-8; an empty name too).
TEST(ToCsv, ReadsBackAsStored) {
  std::vector<Catch> records;
  std::int32_t number = 0;
  for (const FieldCase& field : HostileFields()) {
    if (field.stored.find_first_of("\r\n") != std::string::npos) continue;
    const std::string valid = ValidUtf8(field.stored);
    records.push_back({++number, valid, valid, valid, valid});
  }
  const std::vector<NewCatch> back = ParseCatchCsv(ToCsv(records));
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i],
              (NewCatch{records[i].name, records[i].date, records[i].weight, records[i].note}))
        << i;
  }
}

TEST(ToJson, ArrayOfObjectsWithEscapes) {
  EXPECT_EQ(ToJson({}), "[]\n");
  EXPECT_EQ(
      ToJson({{1, "鲫鱼", "2024/1/1", "1.5", "windy"}, {2, "b", "", ""}}),
      "[\n  {\"number\": 1, \"name\": \"鲫鱼\", \"date\": \"2024/1/1\", \"weight\": \"1.5\", "
      "\"note\": \"windy\"},\n"
      "  {\"number\": 2, \"name\": \"b\", \"date\": \"\", \"weight\": \"\", \"note\": \"\"}\n]\n");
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
    EXPECT_EQ(ToJson({{3, stored, "", ""}}),
              "[\n  {\"number\": 3, \"name\": \"" + escaped +
                  "\", \"date\": \"\", \"weight\": \"\", \"note\": \"\"}\n]\n")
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

// The files of a folder, by name.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A link to the chosen file: the file it points to is written, beside itself, and the link
// stays a link (also a link to a link, and a relative link into another folder).
TEST(WriteFileAtomically, WritesTheTargetOfASymbolicLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "real");
  const std::filesystem::path target = dir.Path() / "real" / "log.csv";
  WriteText(target, "old export");
  std::filesystem::create_symlink("real/log.csv", dir.Path() / "link.csv");
  std::filesystem::create_symlink("link.csv", dir.Path() / "link2.csv");
  WriteFileAtomically(dir.File("link2.csv"), "new export");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link2.csv"));
  EXPECT_EQ(ReadText(target), "new export");
  EXPECT_EQ(Names(dir.Path() / "real"), (std::vector<std::string>{"log.csv"}));
  // A link to a file that is not there yet: the file is made where it points.
  std::filesystem::create_symlink(dir.Path() / "real" / "new.csv", dir.Path() / "dangling.csv");
  WriteFileAtomically(dir.File("dangling.csv"), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "dangling.csv"));
  EXPECT_EQ(ReadText(dir.Path() / "real" / "new.csv"), "made");
}

// Restores the process's umask when the test ends.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

mode_t ModeOf(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// A new file gets what a plain write gives it (0666 less the umask); a file that is there keeps
// its own mode.
TEST(WriteFileAtomically, ANewFileHasThePlainModeAndAnOldOneKeepsItsOwn) {
  TempDir dir;
  for (const auto& [mask, mode] :
       std::vector<std::pair<mode_t, mode_t>>{{022, 0644}, {002, 0664}, {077, 0600}, {027, 0640}}) {
    const Umask umask(mask);
    const std::string file = dir.File("new" + std::to_string(mask) + ".csv");
    WriteFileAtomically(file, "x");
    EXPECT_EQ(ModeOf(file), mode) << std::oct << mask;
  }
  const Umask umask(022);
  const std::string kept = dir.File("kept.csv");
  WriteText(kept, "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
  WriteFileAtomically(kept, "new");
  EXPECT_EQ(ModeOf(kept), 0604U);
}

// A process killed while it exported leaves its temporary copy: the next export into that
// folder removes it, and only such copies of processes no longer running.
TEST(WriteFileAtomically, RemovesTheTemporaryCopiesOfKilledExports) {
  TempDir dir;
  // A process that is gone: a child that has exited and been reaped.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::string alive = std::to_string(::getppid());
  const std::vector<std::string> left = {"." + std::string("渔获记录.csv.tmp-") + gone + "-0",
                                         ".other.json.tmp-" + gone + "-17"};
  const std::vector<std::string> kept = {
      ".busy.csv.tmp-" + alive + "-3",      // a process that still runs
      ".mine.csv.tmp-" + gone + "-x",       // not the pattern
      "notes.tmp-" + gone + "-1",           // not hidden
      ".FishRecord.ini.tmp" + gone + "-1",  // the INI store's own, which it cleans itself
      "keep.csv"};
  for (const std::string& name : left) WriteText(dir.Path() / name, "a whole old copy");
  for (const std::string& name : kept) WriteText(dir.Path() / name, "x");
  std::filesystem::create_directory(dir.Path() / (".dir.csv.tmp-" + gone + "-2"));
  WriteFileAtomically(dir.File("out.csv"), "new");
  std::vector<std::string> expected = kept;
  expected.push_back(".dir.csv.tmp-" + gone + "-2");  // a folder is never removed
  expected.push_back("out.csv");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.Path()), expected);
}

// ExportCatches writes, a part at a time, exactly what ToCsv and ToJson give, with progress up
// to 1; a progress that throws stops it with the old file in place and no temporary copy.
TEST(ExportCatches, WritesWhatTheWholeTextWouldBeAPartAtATime) {
  TempDir dir;
  std::vector<Catch> records;
  const std::vector<FieldCase>& fields = HostileFields();
  for (std::int32_t i = 1; i <= 40000; ++i) {
    const std::string& hostile = fields[static_cast<std::size_t>(i) % fields.size()].stored;
    records.push_back({i, i % 9 == 0 ? hostile : "鲫鱼" + std::to_string(i), "2024/5/1",
                       i % 2 == 0 ? "1.5" : hostile, i % 3 == 0 ? "" : "windy"});
  }
  for (const ExportFormat format : {ExportFormat::kCsv, ExportFormat::kJson}) {
    const std::string file = dir.File(format == ExportFormat::kCsv ? "out.csv" : "out.json");
    std::vector<double> seen;
    ExportCatches(file, records, format, [&](double fraction) { seen.push_back(fraction); });
    EXPECT_EQ(ReadText(file), format == ExportFormat::kCsv ? ToCsv(records) : ToJson(records));
    ASSERT_GE(seen.size(), 2U);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  }
  ExportCatches(dir.File("empty.json"), {}, ExportFormat::kJson);
  EXPECT_EQ(ReadText(dir.File("empty.json")), "[]\n");

  const std::string before = ReadText(dir.File("out.csv"));
  int calls = 0;
  EXPECT_THROW(ExportCatches(dir.File("out.csv"), records, ExportFormat::kCsv,
                             [&](double) {
                               if (++calls == 2) throw std::runtime_error("cancelled");
                             }),
               std::runtime_error);
  EXPECT_EQ(ReadText(dir.File("out.csv")), before);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"empty.json", "out.csv", "out.json"}));
}

// ExportLog reads the log a part at a time and writes what ToCsv and ToJson give for
// ReadCatchLog: records out of order, gaps, other sections, missing keys and notes, and more
// records than one part holds.
TEST(ExportLog, WritesWhatTheWholeLogWouldGive) {
  TempDir dir;
  const std::string log = dir.File("FishRecord.ini");
  std::string text =
      "[rawdata]\ncount=40010\n[record40003]\nName=late\nNote=n\n[other]\nk=v\n"
      "[record7x]\nName=not a record\n[record40001]\nDate=d\n";
  text += testing::LogText(40000).substr(std::string("[rawdata]\ncount=40000\n").size());
  WriteText(log, text);
  const CatchLog records = ReadCatchLog(log);
  ASSERT_EQ(records.size(), 40002U);
  EXPECT_EQ(CountRecords(log), 40002U);
  for (const ExportFormat format : {ExportFormat::kCsv, ExportFormat::kJson}) {
    const std::string out = dir.File(format == ExportFormat::kCsv ? "out.csv" : "out.json");
    std::vector<double> seen;
    EXPECT_EQ(ExportLog(log, out, format, [&](double f) { seen.push_back(f); }), 40002U);
    EXPECT_EQ(ReadText(out), format == ExportFormat::kCsv ? ToCsv(records) : ToJson(records));
    ASSERT_FALSE(seen.empty());
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  }
  const std::string missing = dir.File("none.ini");
  EXPECT_EQ(CountRecords(missing), 0U);
  EXPECT_EQ(ExportLog(missing, dir.File("empty.json"), ExportFormat::kJson), 0U);
  EXPECT_EQ(ReadText(dir.File("empty.json")), "[]\n");
  EXPECT_FALSE(std::filesystem::exists(missing)) << "an export creates no log";
}

}  // namespace
}  // namespace creel::logbook
