#include "storage/ini/ini_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/platform.h"
#include "tests/storage/ini/ini_test_access.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace creel {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r" and "\n" as they are on disk, which the exact comparisons need. A file
// that cannot be opened gives an empty string, just like an empty file, so a test that must tell
// them apart also asks whether the file exists.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. The stream is closed by its destructor on return, so a store opened on
// the next line sees all the bytes.
void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class IniFileTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::string File(const std::string& name = "FishRecord.ini") const {
    return (dir_ / name).string();
  }
  // Opens `initial` as a file, applies `change`, closes, and gives the file's bytes.
  template <class Change>
  std::string Rewrite(std::string_view initial, Change change) {
    WriteBytes(File(), initial);
    INIParser ini;
    ini.Open(File());
    change(ini);
    ini.Close();
    return ReadBytes(File());
  }
  [[nodiscard]] std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  const testing::TempDir temp_{"creel-ini"};
  const fs::path dir_ = temp_.Path();
  // The document and its lock file, which stays: what a flush leaves in the folder.
  const std::vector<std::string> kDocumentAndLock{".FishRecord.ini.lock", "FishRecord.ini"};
};

// ---- opening ----

TEST_F(IniFileTest, OpeningAMissingFileCreatesItEmpty) {
  // A missing file is not an error: Open creates it with no bytes, and reads then give their
  // defaults. As nothing is pending, Close leaves it at zero bytes.
  INIParser ini;
  ini.Open(File());
  EXPECT_TRUE(fs::exists(File()));
  EXPECT_EQ(fs::file_size(File()), 0u);
  EXPECT_EQ(ini.FileName(), File());
  EXPECT_EQ(ini.iniString(), "");
  EXPECT_EQ(ini.ReadValue("rawdata", "count", 0), 0);
  EXPECT_EQ(ini.ReadValue("info", "isPriacy", false), false);
  EXPECT_EQ(ini.ReadValue("record1", "Name", "none"), "none");
  EXPECT_TRUE(ini.SectionNames().empty());
  ini.Close();
  EXPECT_EQ(fs::file_size(File()), 0u);
}

TEST_F(IniFileTest, OpeningInAMissingFolderFails) {
  INIParser ini;
  EXPECT_THROW(ini.Open((dir_ / "no" / "such.ini").string()), std::system_error);
  // A failed Open must not leave the store bound to the path it could not open, or a later Close
  // could try to write there.
  EXPECT_FALSE(ini.FileName().has_value());
}

TEST_F(IniFileTest, OpeningAFolderFails) {
  fs::create_directories(dir_ / "sub");
  INIParser ini;
  EXPECT_THROW(ini.Open((dir_ / "sub").string()), std::system_error);
}

TEST(IniResource, NoResourceSetsErrorAndLeavesAnEmptyDocument) {
  INIParser ini;
  // The cast gives the null pointer the resource type, which selects the overload that takes a
  // resource instead of a path.
  ini.Open(static_cast<const TextResource*>(nullptr));
  EXPECT_EQ(ini.error, 1);
  EXPECT_FALSE(ini.FileName().has_value());
  EXPECT_EQ(ini.iniString(), "");
  // The write is accepted though there is no file; it lives in memory only, and the read after
  // Close still finds it.
  ini.WriteValue("a", "b", 1);
  ini.Close();  // no file to write
  EXPECT_EQ(ini.ReadValue("a", "b", 0), 1);
}

TEST_F(IniFileTest, ResourceIsShadowedByThePersistentFile) {
  // The persistent folder is set through a static call, so it is shared by the whole process; a
  // test that depends on it has to set it itself, as this one does.
  host::Paths::SetPersistentData(dir_.string());
  const TextResource resource{"Defaults.ini", "[s]\nk=shipped\n"};
  {
    INIParser ini;
    ini.Open(&resource);
    EXPECT_EQ(ini.error, 0);
    // The resource gives only its name and its first text: the store is bound to a file of that
    // name in the persistent folder. Unlike opening a path, this does not create the file; the
    // first flush does.
    EXPECT_EQ(ini.FileName(), (dir_ / "Defaults.ini").string());
    EXPECT_EQ(ini.ReadValue("s", "k", ""), "shipped");
    EXPECT_FALSE(fs::exists(dir_ / "Defaults.ini"));  // nothing written yet
    ini.WriteValue("s", "k", "mine");
    ini.Close();
  }
  EXPECT_EQ(ReadBytes(dir_ / "Defaults.ini"), "[s]\nk=mine\n");
  INIParser again;
  // The same resource is opened again, still holding "shipped", but now the file exists and its
  // text wins.
  again.Open(&resource);
  EXPECT_EQ(again.ReadValue("s", "k", ""), "mine");
}

// ---- the layouts flushes write ----

TEST_F(IniFileTest, CountIntoAnEmptyFileGivesThreeLines) {
  // A new section is written with a blank line before its header even when there is no text ahead
  // of it, so the result starts with a line feed.
  EXPECT_EQ(Rewrite("", [](INIParser& ini) { ini.WriteValue("rawdata", "count", 1); }),
            "\n[rawdata]\ncount=1\n");
}

// Follows three saves, each with a new store. In the first, record1 is written before rawdata, so
// it comes first. From the second on rawdata is already in the file: its count changes where it
// stands, while record2 and record3 are new and go to the end, behind it.
TEST_F(IniFileTest, CatchLogGrowsByAppendingRecordsAndRewritingTheCount) {
  auto save = [&](const std::string& name, const std::string& weight) {
    INIParser ini;
    ini.Open(File());
    // A missing count reads as 0, so the first save numbers its record 1 and needs no special
    // case.
    const int count = ini.ReadValue("rawdata", "count", 0) + 1;
    const std::string section = "record" + std::to_string(count);
    ini.WriteValue(section, "Name", name);
    ini.WriteValue(section, "Date", "2026/12/23");
    ini.WriteValue(section, "Weight", weight);
    ini.WriteValue("rawdata", "count", count);
    ini.Close();
  };
  save("鲫鱼", "1.5");
  EXPECT_EQ(ReadBytes(File()),
            "\n[record1]\nName=鲫鱼\nDate=2026/12/23\nWeight=1.5\n"
            "\n[rawdata]\ncount=1\n");
  save("Carp", "2");
  EXPECT_EQ(ReadBytes(File()),
            "\n[record1]\nName=鲫鱼\nDate=2026/12/23\nWeight=1.5\n"
            "\n[rawdata]\ncount=2\n"
            "\n[record2]\nName=Carp\nDate=2026/12/23\nWeight=2\n");
  save("Pike", "3");
  EXPECT_EQ(ReadBytes(File()),
            "\n[record1]\nName=鲫鱼\nDate=2026/12/23\nWeight=1.5\n"
            "\n[rawdata]\ncount=3\n"
            "\n[record2]\nName=Carp\nDate=2026/12/23\nWeight=2\n"
            "\n[record3]\nName=Pike\nDate=2026/12/23\nWeight=3\n");
}

TEST_F(IniFileTest, RewrittenValueReplacesItsLineInPlace) {
  // The line to change has spaces before the key and around the value. It is replaced as a whole
  // by "count=4", so its spacing is lost, while the comments and the blank line around it stay.
  const std::string before =
      "; catch log\n[rawdata]\n  count =   3  \n\n# written by hand\n[record1]\nName=a\n";
  EXPECT_EQ(Rewrite(before, [](INIParser& ini) { ini.WriteValue("rawdata", "count", 4); }),
            "; catch log\n[rawdata]\ncount=4\n\n# written by hand\n[record1]\nName=a\n");
}

TEST_F(IniFileTest, CarriageReturnsAreRewrittenAsLineFeedsAndLinesTrimmed) {
  // Mixes "\r\n", a lone "\r" and a last line without an end. Each becomes one "\n" once a flush
  // happens. Untouched lines are trimmed only at their ends, so "x = 1" keeps its inner spaces,
  // while the written key comes out as "y=3".
  const std::string before = "[a]\r\n  x = 1  \r\n\r\n\t[b]  \ry=2\r\n  ; note  ";
  EXPECT_EQ(Rewrite(before, [](INIParser& ini) { ini.WriteValue("b", "y", 3); }),
            "[a]\nx = 1\n\n[b]\ny=3\n; note\n");
}

TEST_F(IniFileTest, NewKeysGoAfterTheLastNonBlankLineOfTheirSection) {
  // The blank lines at the end of [a] do not pile up: the new keys go in after "; c" and one blank
  // line follows them, where two stood before. The second case has none at the end and gets one
  // too.
  EXPECT_EQ(Rewrite("[a]\nx=1\n; c\n\n\n[b]\ny=2\n",
                    [](INIParser& ini) {
                      ini.WriteValue("a", "z", 3);
                      ini.WriteValue("a", "w", 4);
                    }),
            "[a]\nx=1\n; c\nz=3\nw=4\n\n[b]\ny=2\n");
  EXPECT_EQ(Rewrite("[a]\nx=1", [](INIParser& ini) { ini.WriteValue("a", "z", 3); }),
            "[a]\nx=1\nz=3\n\n");
}

// The third write goes to [c] after [b] was started. It joins the pending [c] instead of opening
// another, so j ends up under k and [b] stays last.
TEST_F(IniFileTest, NewSectionsComeAtTheEndInTheOrderFirstWritten) {
  EXPECT_EQ(Rewrite("[a]\nx=1\n",
                    [](INIParser& ini) {
                      ini.WriteValue("c", "k", 1);
                      ini.WriteValue("b", "k", 2);
                      ini.WriteValue("c", "j", 3);
                    }),
            "[a]\nx=1\n\n[c]\nk=1\nj=3\n\n[b]\nk=2\n");
}

TEST_F(IniFileTest, CommentsAndUnknownLinesStay) {
  // "=x" begins with "=", "[]" has nothing between brackets: both are comments.
  const std::string before = "=x\n[]\nplain words\n[a]\n;semi=colon\n#hash=key\nx=1\n";
  INIParser ini;
  WriteBytes(File(), before);
  ini.Open(File());
  // A line with a key and "=" is a key line whatever it starts with; ";" and "#" do not make it a
  // comment. Only lines that cannot be read as a header or a key are kept as plain text.
  EXPECT_EQ(ini.ReadValue("a", ";semi", ""), "colon");
  EXPECT_EQ(ini.ReadValue("a", "#hash", ""), "key");
  // "[]" must not count as a section with an empty name, or a lookup of "" would succeed.
  EXPECT_FALSE(ini.IsSectionExists(""));
  ini.WriteValue("a", "x", 2);
  ini.Close();
  EXPECT_EQ(ReadBytes(File()), "=x\n[]\nplain words\n[a]\n;semi=colon\n#hash=key\nx=2\n");
}

TEST_F(IniFileTest, KeyLinesBeforeTheFirstHeaderAreIgnoredButKept) {
  INIParser ini;
  WriteBytes(File(), "top=1\n[a]\nx=1\n");
  ini.Open(File());
  // "top=1" has no section to belong to, so no read can reach it; the flush below still has to
  // carry the line over.
  EXPECT_EQ(ini.SectionNames(), std::vector<std::string>{"a"});
  ini.WriteValue("a", "x", 2);
  ini.Close();
  EXPECT_EQ(ReadBytes(File()), "top=1\n[a]\nx=2\n");
}

TEST_F(IniFileTest, SpacesInsideBracketsBelongToTheSectionName) {
  INIParser ini;
  ini.OpenFromString("[ my section ]\n   key  =  some value  \n");
  // The line is trimmed outside the brackets, not inside them, so the name is " my section " with
  // both spaces. Lookups compare names as given: neither the shorter section name nor "key " with
  // a space finds anything.
  EXPECT_TRUE(ini.IsSectionExists(" my section "));
  EXPECT_FALSE(ini.IsSectionExists("my section"));
  EXPECT_EQ(ini.ReadValue(" my section ", "key", ""), "some value");
  EXPECT_EQ(ini.ReadValue(" my section ", "key ", "missing"), "missing");
}

TEST_F(IniFileTest, ValuesKeepFurtherEqualsSignsAndMayBeEmpty) {
  INIParser ini;
  // A line is split at its first "=". "k==x=y" therefore has the key "k" and the value "=x=y". An
  // empty value is a value: the key exists and the default is not used.
  ini.OpenFromString("[a]\nk==x=y\nempty=\n");
  EXPECT_EQ(ini.ReadValue("a", "k", ""), "=x=y");
  EXPECT_EQ(ini.ReadValue("a", "empty", "d"), "");
  EXPECT_TRUE(ini.IsKeyExists("a", "empty"));
}

TEST_F(IniFileTest, DuplicateSectionsAndKeys) {
  INIParser ini;
  WriteBytes(File(), "[a]\nx=1\nx=7\n[a]\nx=9\ny=2\n");
  ini.Open(File());
  EXPECT_EQ(ini.ReadValue("a", "x", ""), "1");  // the first line counts
  EXPECT_FALSE(ini.IsKeyExists("a", "y"));      // the second section is invisible
  EXPECT_EQ(ini.SectionNames(), std::vector<std::string>{"a"});
  // This write is what makes the store flush. Merging then drops y=2, a key that the first [a]
  // lacks; a Close with nothing pending would leave the file, and that line, as they were.
  ini.WriteValue("a", "x", 5);
  ini.Close();
  // The rewritten key's second line keeps its old text; the duplicate section keeps only the
  // keys the first one also holds.
  EXPECT_EQ(ReadBytes(File()), "[a]\nx=5\nx=7\n[a]\nx=9\n");
}

// Only the header and the key lines go. The comment has no owner any more and now stands before
// the first header; had another section come before [a], the comment would have become part of its
// lines.
TEST_F(IniFileTest, SectionDeleteDropsHeaderAndKeysButKeepsComments) {
  EXPECT_EQ(Rewrite("[a]\nx=1\n; keep\ny=2\n[b]\nz=3\n",
                    [](INIParser& ini) {
                      ini.SectionDelete("a");
                      EXPECT_FALSE(ini.IsSectionExists("a"));
                      EXPECT_EQ(ini.ReadValue("a", "x", "gone"), "gone");
                    }),
            "; keep\n[b]\nz=3\n");
}

TEST_F(IniFileTest, KeyDeleteDropsItsLine) {
  EXPECT_EQ(
      Rewrite("[a]\nx=1\n; keep\ny=2\n[b]\nz=3\n", [](INIParser& ini) { ini.KeyDelete("a", "x"); }),
      "[a]\n; keep\ny=2\n[b]\nz=3\n");
}

// Both keys exist only as pending changes, one in a section from the file and one in a new
// section. Deleting them must cancel the insertion: no line, no empty [b] header and no extra
// blank line may appear.
TEST_F(IniFileTest, DeletingAKeyWrittenButNotFlushed) {
  EXPECT_EQ(Rewrite("[a]\nx=1\n",
                    [](INIParser& ini) {
                      ini.WriteValue("a", "new", "v");
                      ini.WriteValue("b", "k", "v");
                      ini.KeyDelete("a", "new");
                      ini.KeyDelete("b", "k");
                      EXPECT_FALSE(ini.IsKeyExists("a", "new"));
                      EXPECT_EQ(ini.ReadValue("a", "new", "d"), "d");
                    }),
            "[a]\nx=1\n");
}

TEST_F(IniFileTest, DeletedThenRewrittenSectionMovesToTheEnd) {
  EXPECT_EQ(Rewrite("[a]\nx=1\n[b]\ny=2\n",
                    [](INIParser& ini) {
                      ini.SectionDelete("a");
                      ini.WriteValue("a", "x", 3);
                      // Deleting forgets the section's place in the list, so writing it again puts
                      // it behind b. The list and the file may thus differ in order.
                      EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"b", "a"}));
                    }),
            // The old header still names a section the store holds, so it stays; the new
            // value replaces the old line.
            "[a]\nx=3\n[b]\ny=2\n");
}

TEST_F(IniFileTest, DeletingWhatIsMissingChangesNothing) {
  // The "\r\n" line ends reveal a flush: any rewrite would turn them into "\n". Equal bytes
  // therefore show that a delete that finds nothing leaves nothing pending.
  const std::string before = "[a]\r\nx=1\r\n";
  EXPECT_EQ(Rewrite(before,
                    [](INIParser& ini) {
                      ini.SectionDelete("zz");
                      ini.KeyDelete("a", "zz");
                      ini.KeyDelete("zz", "x");
                    }),
            before);
}

TEST_F(IniFileTest, ClosingWithoutChangesLeavesTheFileUntouched) {
  // Chosen so that a flush could not go unnoticed: it would trim the spaces and drop each "\r".
  const std::string before = "  [a]\r\n x = 1 \r\n\r\n";
  WriteBytes(File(), before);
  struct stat st1 {};
  // The file's inode number is noted before and after. A flush puts a new file in place of the old
  // one, which would change the number even if the bytes were equal.
  ASSERT_EQ(::stat(File().c_str(), &st1), 0);
  INIParser ini;
  ini.Open(File());
  EXPECT_EQ(ini.ReadValue("a", "x", 0), 1);
  ini.Close();
  struct stat st2 {};
  ASSERT_EQ(::stat(File().c_str(), &st2), 0);
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(st1.st_ino, st2.st_ino);  // not even replaced by an equal copy
  // The closed store forgets the file and the text, and still answers reads.
  EXPECT_FALSE(ini.FileName().has_value());
  EXPECT_FALSE(ini.iniString().has_value());
  EXPECT_FALSE(ini.ToString().has_value());
  EXPECT_EQ(ini.ReadValue("a", "x", 0), 1);
}

TEST_F(IniFileTest, ReadsSeeWritesBeforeAndAfterTheFlush) {
  INIParser ini;
  ini.Open(File());
  // A written value is kept as given, spaces included, in memory and in the file. They are lost
  // only when the line is parsed again, because parsing trims the value: the second store reads
  // "padded".
  ini.WriteValue("s", "k", "  padded  ");
  EXPECT_EQ(ini.ReadValue("s", "k", ""), "  padded  ");  // verbatim until parsed again
  ini.Close();
  EXPECT_EQ(ReadBytes(File()), "\n[s]\nk=  padded  \n");
  EXPECT_EQ(ini.ReadValue("s", "k", ""), "  padded  ");
  INIParser again;
  again.Open(File());
  EXPECT_EQ(again.ReadValue("s", "k", ""), "padded");
}

TEST_F(IniFileTest, OpeningAgainDiscardsPendingChanges) {
  WriteBytes(File(), "[a]\nx=1\n");
  INIParser ini;
  ini.Open(File());
  ini.WriteValue("a", "x", 2);
  // The second Open starts from the file again. The pending x=2 is gone, so the Close that follows
  // has nothing to write.
  ini.Open(File());
  EXPECT_EQ(ini.ReadValue("a", "x", 0), 1);
  ini.Close();
  EXPECT_EQ(ReadBytes(File()), "[a]\nx=1\n");
}

TEST_F(IniFileTest, NoTextIsFlushedAsAnEmptyValue) {
  INIParser ini;
  ini.Open(File());
  ini.WriteValue("s", "text", std::optional<std::string>());
  ini.WriteValue("s", "bytes", std::optional<std::vector<std::uint8_t>>());
  ini.WriteValue("s", "ptr", static_cast<const char*>(nullptr));
  // The key exists and holds no text, so the read gives that instead of the default. Through the
  // plain text read the same state appears as "", and a number read gives its default, as there is
  // nothing to parse.
  EXPECT_EQ(ini.ReadValue("s", "text", std::optional<std::string>("d")), std::nullopt);
  EXPECT_EQ(ini.ReadValue("s", "bytes", std::optional(std::vector<std::uint8_t>{1})), std::nullopt);
  EXPECT_EQ(ini.ReadValue("s", "ptr", "d"), "");
  EXPECT_EQ(ini.ReadValue("s", "text", 5), 5);
  ini.Close();
  // The file has no way to say "no text": all three keys are written with nothing after "=", and
  // parsed again they would be empty values.
  EXPECT_EQ(ReadBytes(File()), "\n[s]\ntext=\nbytes=\nptr=\n");
}

TEST_F(IniFileTest, TypedValuesRoundTripThroughTheFile) {
  using namespace std::chrono;
  // The date has a month and a day that cannot be swapped, and one-digit time parts, so the stored
  // text "12/23/2026 09:05:07" shows both the field order and the zero padding.
  const LocalDateTime when = local_days{2026y / December / 23} + 9h + 5min + 7s;
  const std::vector<std::uint8_t> bytes{0, 10, 255};
  {
    INIParser ini;
    ini.Open(File());
    ini.WriteValue("t", "bool", true);
    ini.WriteValue("t", "off", false);
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
    ini.WriteValue("t", "i32", std::int32_t{-2147483647 - 1});
    ini.WriteValue("t", "i64", std::int64_t{9223372036854775807});
    ini.WriteValue("t", "dbl", 0.1);
    // Doubles are stored with up to 15 significant digits. 0.1 comes back equal, but a third is
    // stored as 0.333333333333333 and reads back as that number, not as 1.0 / 3.0.
    ini.WriteValue("t", "third", 1.0 / 3.0);
    ini.WriteValue("t", "bytes", std::optional(bytes));
    ini.WriteValue("t", "when", when);
    ini.WriteValue("t", "text", std::string("鲤鱼 = carp"));
    ini.Close();
  }
  EXPECT_EQ(ReadBytes(File()),
            "\n[t]\nbool=1\noff=0\ni32=-2147483648\ni64=9223372036854775807\ndbl=0.1\n"
            "third=0.333333333333333\nbytes=000aff\nwhen=12/23/2026 09:05:07\ntext=鲤鱼 = carp\n");
  INIParser ini;
  ini.Open(File());
  EXPECT_TRUE(ini.ReadValue("t", "bool", false));
  EXPECT_FALSE(ini.ReadValue("t", "off", true));
  EXPECT_EQ(ini.ReadValue("t", "i32", 0), -2147483647 - 1);
  EXPECT_EQ(ini.ReadValue("t", "i64", std::int64_t{0}), 9223372036854775807);
  EXPECT_EQ(ini.ReadValue("t", "dbl", 0.0), 0.1);
  EXPECT_EQ(ini.ReadValue("t", "third", 0.0), 0.333333333333333);
  EXPECT_EQ(ini.ReadValue("t", "bytes", std::optional<std::vector<std::uint8_t>>()), bytes);
  EXPECT_EQ(ini.ReadValue("t", "when", LocalDateTime{}), when);
  EXPECT_EQ(ini.ReadValue("t", "text", ""), "鲤鱼 = carp");
  // A 64-bit value does not fit the 32-bit read.
  EXPECT_EQ(ini.ReadValue("t", "i64", 7), 7);
}

TEST(IniReads, StringLiteralDefaultPicksTheTextForm) {
  INIParser ini;
  ini.OpenFromString("[s]\nk=value\n");
  // Checked when compiling, as the mistake would be silent: a string literal turns into a bool by
  // a built-in conversion, which C++ prefers to the conversion to std::string. Without a form that
  // takes the literal itself, a default of "x" would select the boolean read.
  static_assert(std::is_same_v<decltype(ini.ReadValue("s", "k", "x")), std::string>);
  static_assert(std::is_same_v<decltype(ini.ReadValue("s", "k", std::string("x"))), std::string>);
  static_assert(std::is_same_v<decltype(ini.ReadValue("s", "k", true)), bool>);
  static_assert(std::is_same_v<decltype(ini.ReadValue("s", "k", 1)), std::int32_t>);
  EXPECT_EQ(ini.ReadValue("s", "k", "x"), "value");
  EXPECT_EQ(ini.ReadValue("s", "missing", "x"), "x");
  ini.WriteValue("s", "lit", "text");  // the text write, not the boolean one
  EXPECT_EQ(ini.ReadValue("s", "lit", ""), "text");
}

TEST(IniReads, ValuesThatDoNotParseGiveTheDefault) {
  INIParser ini;
  // Each value fails one type for its own reason. 1.5 is not cut to an int but is a fine double;
  // 3000000000 is above 2147483647 yet fits 64 bits; 32 is neither a month nor a day; "g" is not a
  // hex digit. In each case the caller's default comes back unchanged.
  ini.OpenFromString("[s]\nword=abc\nhalf=1.5\nbig=3000000000\nday=32/01/2024\nhex=0g\n");
  EXPECT_EQ(ini.ReadValue("s", "word", 42), 42);
  EXPECT_EQ(ini.ReadValue("s", "word", std::int64_t{42}), 42);
  EXPECT_EQ(ini.ReadValue("s", "word", 2.5), 2.5);
  EXPECT_EQ(ini.ReadValue("s", "word", true), true);
  EXPECT_EQ(ini.ReadValue("s", "half", 3), 3);
  EXPECT_EQ(ini.ReadValue("s", "half", 0.0), 1.5);
  EXPECT_EQ(ini.ReadValue("s", "big", 3), 3);
  EXPECT_EQ(ini.ReadValue("s", "big", std::int64_t{3}), 3000000000);
  const LocalDateTime fallback{std::chrono::seconds{12345}};
  EXPECT_EQ(ini.ReadValue("s", "day", fallback), fallback);
  const std::optional<std::vector<std::uint8_t>> bytes = std::vector<std::uint8_t>{9};
  EXPECT_EQ(ini.ReadValue("s", "hex", bytes), bytes);
}

TEST(IniReads, MissingDoubleDefaultComesBackRoundedTo15Digits) {
  INIParser ini;
  ini.OpenFromString("");
  // Even a default goes through the 15-digit rounding, so a caller gets the same number whether
  // the key is missing or was stored from that double. The result may therefore differ from the
  // argument.
  EXPECT_EQ(ini.ReadValue("s", "k", 1.0 / 3.0), 0.333333333333333);
  EXPECT_TRUE(std::isnan(ini.ReadValue("s", "k", std::nan(""))));
}

TEST(IniReads, BooleanStoredForms) {
  INIParser ini;
  // A stored integer is true when it is not zero, with spaces and a sign allowed. "yes" is no
  // integer and gives the default, which takes two reads with opposite defaults to prove. "1,000"
  // is read with the default false: a parse that accepted the comma would give true.
  ini.OpenFromString("[b]\none=1\ntwo=2\nminus= -1 \nzero=0\nplus=+0\nword=yes\ngrouped=1,000\n");
  EXPECT_TRUE(ini.ReadValue("b", "one", false));
  EXPECT_TRUE(ini.ReadValue("b", "two", false));
  EXPECT_TRUE(ini.ReadValue("b", "minus", false));
  EXPECT_FALSE(ini.ReadValue("b", "zero", true));
  EXPECT_FALSE(ini.ReadValue("b", "plus", true));
  EXPECT_TRUE(ini.ReadValue("b", "word", true));
  EXPECT_FALSE(ini.ReadValue("b", "word", false));
  EXPECT_FALSE(ini.ReadValue("b", "grouped", false));  // not in the plain integer style
  EXPECT_TRUE(ini.ReadValue("b", "missing", true));
}

TEST(IniReads, ByteArrayText) {
  INIParser ini;
  // Digits are taken in pairs and an odd last one is dropped without error: "000aF" gives 00 and
  // 0a. "a" has no full pair and gives no bytes, which is a result and not the default. A bad
  // digit inside a pair, as in "00zz", gives the default.
  ini.OpenFromString("[h]\nodd=000aF\nempty=\none=a\nbad=00zz\nwide=00好\n");
  using Bytes = std::optional<std::vector<std::uint8_t>>;
  const Bytes fallback = std::vector<std::uint8_t>{1, 2};
  EXPECT_EQ(ini.ReadValue("h", "odd", fallback), (std::vector<std::uint8_t>{0, 10}));
  EXPECT_EQ(ini.ReadValue("h", "empty", fallback), std::vector<std::uint8_t>{});
  EXPECT_EQ(ini.ReadValue("h", "one", fallback), std::vector<std::uint8_t>{});
  EXPECT_EQ(ini.ReadValue("h", "bad", fallback), fallback);
  // The length counts characters, not bytes. "00好" has three characters, so the last is the odd
  // one and is never looked at. Counted in UTF-8 bytes there would be five, the second pair would
  // be invalid, and the default would come back.
  EXPECT_EQ(ini.ReadValue("h", "wide", fallback),
            std::vector<std::uint8_t>{0});  // odd last character
  EXPECT_EQ(ini.ReadValue("h", "missing", fallback), fallback);
  EXPECT_EQ(ini.ReadValue("h", "missing", Bytes()), Bytes());
}

// ---- encodings ----

struct BomCase {
  // Used only for the trace message, so that a failure tells which encoding it belongs to.
  const char* name;
  std::string bytes;
};

TEST_F(IniFileTest, ByteOrderMarksSelectTheEncodingAndRewritesAreUtf8) {
  const std::string utf8 = "[鱼]\nk=鲤\U0001F41F\n";
  // Writes each 16-bit unit in the wanted byte order. The fish emoji lies above U+FFFF and is
  // already two units in the source string, so no surrogate handling is needed here.
  auto utf16 = [](const std::u16string& s, bool big) {
    std::string out;
    for (const char16_t c : s) {
      const char hi = static_cast<char>(c >> 8);
      const char lo = static_cast<char>(c & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  auto utf32 = [](const std::u32string& s, bool big) {
    std::string out;
    for (const char32_t c : s) {
      // The bytes are put most significant first; each cast keeps the low eight bits of the
      // shifted value. The little-endian form is the same four bytes backwards.
      char b[4] = {static_cast<char>(c >> 24), static_cast<char>(c >> 16),
                   static_cast<char>(c >> 8), static_cast<char>(c)};
      out += big ? std::string(b, 4) : std::string{b[3], b[2], b[1], b[0]};
    }
    return out;
  };
  const std::u16string text16 = u"[鱼]\nk=鲤\U0001F41F\n";
  const std::u32string text32 = U"[鱼]\nk=鲤\U0001F41F\n";
  // The little-endian pair matters most: the UTF-32 mark FF FE 00 00 begins with the UTF-16 mark
  // FF FE, so the longer one has to be tried first.
  const BomCase cases[] = {
      {"utf8", "\xEF\xBB\xBF" + utf8},
      {"utf16le", utf16(u"\uFEFF" + text16, false)},
      {"utf16be", utf16(u"\uFEFF" + text16, true)},
      {"utf32le", utf32(U"\uFEFF" + text32, false)},
      {"utf32be", utf32(U"\uFEFF" + text32, true)},
      {"none", utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(File(), c.bytes);
    INIParser ini;
    ini.Open(File());
    // Whatever the file's encoding, the text in memory is UTF-8 without the mark. The flush writes
    // that text, so the rewritten file has no mark either and is the same for all six cases.
    EXPECT_EQ(ini.iniString(), utf8);
    EXPECT_EQ(ini.ReadValue("鱼", "k", ""), "鲤\U0001F41F");
    ini.WriteValue("鱼", "n", 1);
    ini.Close();
    EXPECT_EQ(ReadBytes(File()), "[鱼]\nk=鲤\U0001F41F\nn=1\n\n");
  }
}

TEST(IniText, UnicodeWhiteSpaceIsTrimmed) {
  INIParser ini;
  // U+3000 ideographic space and U+00A0 no-break space around the parts.
  ini.OpenFromString("\u3000[a]\u00A0\n\u3000键\u3000=\u00A0值\u3000\n");
  EXPECT_EQ(ini.ReadValue("a", "键", ""), "值");
}

// ---- the two safety rules ----

TEST_F(IniFileTest, WritesThatWouldNotReadBackAreRefusedBeforeAnythingChanges) {
  struct Bad {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each would parse as something else. A line break ends the line, and the third case would even
  // add a section. An empty section name gives "[]" and an empty key gives "=v", both plain text.
  // A "=" in the key moves the split, and white space at its ends is trimmed. "[x" with "y]" gives
  // the line "[x=y]", a header; so does "[" with "]  ", once trimmed.
  const Bad cases[] = {
      {"s", "k", "one\ntwo"}, {"s", "k", "one\rtwo"}, {"s", "k", "x\n[evil]\nk=1"},
      {"s\n", "k", "v"},      {"", "k", "v"},         {"s", "", "v"},
      {"s", "a=b", "v"},      {"s", " k", "v"},       {"s", "k\t", "v"},
      {"s", "k\u3000", "v"},  {"s", "k\n", "v"},      {"s", "[x", "y]"},
      {"s", "[", "]  "},
  };
  const std::string before = "[s]\nk=old\n";
  WriteBytes(File(), before);
  INIParser ini;
  ini.Open(File());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
    EXPECT_THROW(ini.WriteValue(c.section, c.key, c.value), std::invalid_argument);
  }
  // A refused write must leave no trace: the old value stands, no section was added, and Close
  // below finds nothing to flush.
  EXPECT_EQ(ini.ReadValue("s", "k", ""), "old");
  EXPECT_EQ(ini.SectionNames(), std::vector<std::string>{"s"});
  ini.Close();
  EXPECT_EQ(ReadBytes(File()), before);  // nothing was pending
}

TEST(IniSafety, AcceptedOddNamesReadBackAsThemselves) {
  INIParser ini;
  // Auto-flush is switched on so that the text returned by ToString already holds the four writes;
  // with it off, the text would still be empty.
  INIParserTestAccess::Initialize(ini, "", true);
  ini.WriteValue(" spaced ", "k", "v");
  ini.WriteValue("a=b", ";k", "v");
  // Close to the refused cases, but these can be read back. "[x]]" is cut at the last bracket and
  // names "x]". The key line "[k=v] not last" starts with a bracket but does not end with one, so
  // it is no header.
  ini.WriteValue("x]", "[k", "v] not last");
  ini.WriteValue("[", "k", "=v=");
  INIParser again;
  again.OpenFromString(*ini.ToString());
  EXPECT_EQ(again.ReadValue(" spaced ", "k", ""), "v");
  EXPECT_EQ(again.ReadValue("a=b", ";k", ""), "v");
  EXPECT_EQ(again.ReadValue("x]", "[k", ""), "v] not last");
  EXPECT_EQ(again.ReadValue("[", "k", ""), "=v=");
}

TEST_F(IniFileTest, FlushReplacesTheFileAtomicallyAndKeepsItsMode) {
  WriteBytes(File(), "[a]\nx=1\n");
  ::chmod(File().c_str(), 0640);
  INIParser ini;
  ini.Open(File());
  ini.WriteValue("a", "x", 2);
  ini.Close();
  EXPECT_EQ(ReadBytes(File()), "[a]\nx=2\n");
  EXPECT_EQ(DirEntries(), kDocumentAndLock);  // no temporary file left
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // The flush puts a new file in place of the old one, and a new file does not inherit rights.
  // 0640 is not what a new file gets under the common umask 022, so it can only come from the old
  // file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniFileTest, FlushThroughASymbolicLinkUpdatesItsTarget) {
  WriteBytes(File("real.ini"), "[a]\nx=1\n");
  // Replacing a name by rename would swap the link itself for a plain file and leave real.ini with
  // its old text. The flush therefore has to resolve the link first.
  fs::create_symlink(File("real.ini"), File("link.ini"));
  INIParser ini;
  ini.Open(File("link.ini"));
  ini.WriteValue("a", "x", 2);
  ini.Close();
  EXPECT_TRUE(fs::is_symlink(File("link.ini")));
  EXPECT_EQ(ReadBytes(File("real.ini")), "[a]\nx=2\n");
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileAndReachesTheCaller) {
  const std::string before = "[a]\nx=1\n";
  WriteBytes(File(), before);
  INIParser ini;
  ini.Open(File());
  // The new document is longer than 4096 bytes, far above the limit set below, while the old one
  // is only a few bytes.
  ini.WriteValue("a", "x", std::string(4096, 'v'));
  {
    // Files of this process may not grow beyond 64 bytes: the new document cannot be written.
    const testing::FileSizeLimit limit(64);
    EXPECT_THROW(ini.Close(), std::system_error);
  }
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(DirEntries(), kDocumentAndLock);
  // The merged text stands and nothing is pending: a second Close writes nothing.
  EXPECT_EQ(*ini.iniString(), "[a]\nx=" + std::string(4096, 'v') + "\n");
  EXPECT_NO_THROW(ini.Close());
  EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(IniFileTest, FailedRenameLeavesNoTemporaryFile) {
  WriteBytes(File(), "[a]\nx=1\n");
  INIParser ini;
  ini.Open(File());
  ini.WriteValue("a", "x", 2);
  // The file became a folder that is not empty: the rename cannot replace it.
  fs::remove(File());
  fs::create_directories(dir_ / "FishRecord.ini" / "inner");
  // The new text could be written; it is the last step, the replacement, that fails. The error
  // must reach the caller and the finished temporary file must still be removed.
  EXPECT_THROW(ini.Close(), std::system_error);
  // The list is the usual one, but FishRecord.ini in it is now the folder.
  EXPECT_EQ(DirEntries(), kDocumentAndLock);
}

// ---- auto-flush, strings, text conversion ----

TEST(IniAutoFlush, EveryChangeRebuildsTheText) {
  INIParser ini;
  INIParserTestAccess::Initialize(ini, "[a]\nx=1\n", true);
  ini.WriteValue("a", "x", 2);
  EXPECT_EQ(ini.iniString(), "[a]\nx=2\n");
  ini.WriteValue("b", "y", 3);
  EXPECT_EQ(ini.iniString(), "[a]\nx=2\n\n[b]\ny=3\n");
  ini.KeyDelete("a", "x");
  // Only the key's line goes. The blank line before [b] stays, even though it now follows the
  // header directly, and it also remains when [b] is deleted next.
  EXPECT_EQ(ini.iniString(), "[a]\n\n[b]\ny=3\n");
  ini.SectionDelete("b");
  EXPECT_EQ(ini.iniString(), "[a]\n\n");
  // The first pass adds the section and the other 49 replace its line, so repeated flushes must
  // not make the text grow. The blank line before [c] is added to the one already there, which
  // gives two.
  for (int i = 0; i < 50; ++i) ini.WriteValue("c", "n", i);  // each write flushes
  EXPECT_EQ(ini.ReadValue("c", "n", 0), 49);
  EXPECT_EQ(ini.iniString(), "[a]\n\n\n[c]\nn=49\n");
  ini.OpenFromString("[a]\n");  // every Open turns auto-flush off
  ini.WriteValue("a", "x", 1);
  EXPECT_EQ(ini.iniString(), "[a]\n");
}

TEST(IniString, FlushRebuildsTheTextOnly) {
  INIParser ini;
  ini.OpenFromString("[a]\nx=1\n");
  EXPECT_FALSE(ini.FileName().has_value());
  EXPECT_EQ(ini.ToString(), "[a]\nx=1\n");
  ini.WriteValue("a", "x", 2);
  EXPECT_EQ(ini.ToString(), "[a]\nx=1\n");  // the text changes only when the store flushes
  ini.Close();
  // Close gives up the text but keeps the values, so the read below still answers, and with the
  // new value.
  EXPECT_FALSE(ini.ToString().has_value());
  EXPECT_EQ(ini.ReadValue("a", "x", 0), 2);
}

TEST(IniString, NewStoreGivesDefaultsAndCloseWritesNothing) {
  INIParser ini;
  EXPECT_EQ(ini.error, 0);
  EXPECT_FALSE(ini.FileName().has_value());
  // A store that was never opened has no text at all, which differs from one opened on an empty
  // text, where iniString gives "".
  EXPECT_FALSE(ini.iniString().has_value());
  EXPECT_EQ(ini.ReadValue("a", "b", 3), 3);
  EXPECT_FALSE(ini.IsSectionExists("a"));
  ini.Close();
  EXPECT_FALSE(ini.iniString().has_value());
}

// Closing writes the new document in pieces (the untouched text straight from the old one, the
// changed sections in between): with far more pieces than one system call takes, the file holds
// exactly what a whole parse's flush gives.
TEST_F(IniFileTest, ManyChangedSectionsAmongUntouchedOnesWriteTheMergedText) {
  std::string text;
  for (int i = 1; i <= 600; ++i) {
    text += "\n[record" + std::to_string(i) + "]\nName=鲫鱼\nWeight=" + std::to_string(i) + "\n";
  }
  auto change = [](INIParser& ini) {
    // Changes records 1, 4, 7 and so on up to 598, which is 200 of the 600, each followed by two
    // untouched ones. Record 301 is changed and 302 is not, which the reads at the end rely on.
    // The negative number makes a changed weight easy to tell from an old one.
    for (int i = 1; i <= 600; i += 3) ini.WriteValue("record" + std::to_string(i), "Weight", -i);
    ini.WriteValue("record601", "Name", "Perch");
  };
  INIParser whole;
  INIParserTestAccess::Initialize(whole, text, false);
  // Parsing must come before the changes: it is what makes this store the reference, since no
  // section is left to be copied unparsed when it flushes.
  INIParserTestAccess::ParseWhole(whole);
  change(whole);
  const std::optional<std::string> expected = INIParserTestAccess::Flush(whole);
  ASSERT_TRUE(expected.has_value());
  // The two sides take different ways to the same text: the file is written by Close, while the
  // expected text is the string the flush of the other store returns.
  EXPECT_EQ(Rewrite(text, change), *expected);
  INIParser again;
  again.Open(File());
  EXPECT_EQ(again.ReadValue("record302", "Weight", 0), 302);
  EXPECT_EQ(again.ReadValue("record301", "Weight", 0), -301);
  EXPECT_EQ(again.ReadValue("record601", "Name", ""), "Perch");
}

TEST_F(IniFileTest, ManyRecordsKeepTheirOrder) {
  INIParser ini;
  ini.Open(File());
  for (int i = 1; i <= 3000; ++i) {
    const std::string s = "record" + std::to_string(i);
    ini.WriteValue(s, "Name", "n" + std::to_string(i));
    ini.WriteValue(s, "Weight", i);
  }
  // Deletes the odd records while all 3000 are still pending. The gaps must close without changing
  // the order of the rest.
  for (int i = 1; i <= 3000; i += 2) ini.SectionDelete("record" + std::to_string(i));
  ini.Close();
  INIParser again;
  again.Open(File());
  const auto names = again.SectionNames();
  ASSERT_EQ(names.size(), 1500u);
  for (int i = 2; i <= 3000; i += 2) {
    // With only even records left, record i is at i / 2 - 1: record2 at 0 and record3000 at 1499.
    EXPECT_EQ(names[static_cast<std::size_t>(i / 2 - 1)], "record" + std::to_string(i));
    EXPECT_EQ(again.ReadValue("record" + std::to_string(i), "Weight", 0), i);
  }
}

// Headers first, keys on demand, untouched sections copied whole: for documents with every kind
// of line that could fool the header search or the span copy, the store reads, lists and
// flushes exactly as when every line is parsed at once.
struct LazyCase {
  // Becomes the last part of the test's name, for which GoogleTest accepts only letters, digits
  // and underscores, each name once in the suite.
  const char* name;
  std::string text;
};

// Carries only the parameter. The parameterized tests run under "Documents/IniLazyParse", so the
// plain tests declared below as IniLazyParse are a separate suite and do not use this class.
class IniLazyParse : public ::testing::TestWithParam<LazyCase> {};

TEST_P(IniLazyParse, ReadsAndFlushesAsAWholeParse) {
  const std::string& text = GetParam().text;
  // The same questions are put to every document, so many sections and keys are missing from a
  // given one. " k" and "k=1" can never be keys after parsing, but a search for the raw characters
  // would find them: the line "k=1=2" begins with "k=1=" although its key is "k".
  const std::vector<std::pair<std::string, std::string>> probes = {
      {"a", "k"},    {"a", "j"},  {"a", "x"},   {"b", "k"},         {"b", "[k"},
      {"c d", "k"},  {"ü", "k"},  {"x", "k"},   {"a", "y"},         {"b", "note"},
      {"tail", "k"}, {"a", " k"}, {"a", "k=1"}, {"\xC3\xBC", "k=1"}};
  // Each write goes to a different section, so the others stay untouched (and lazy).
  const std::vector<std::pair<std::string, std::string>> writes = {
      {"b", "k"}, {"a", "new"}, {"fresh", "k"}};
  for (const auto& [section, key] : writes) {
    // Both stores are new in each round, as reading or writing a section could have it parsed and
    // would spoil the next round.
    INIParser lazy;
    lazy.OpenFromString(text);
    INIParser whole;
    INIParserTestAccess::Initialize(whole, text, false);
    INIParserTestAccess::ParseWhole(whole);
    EXPECT_EQ(lazy.SectionNames(), whole.SectionNames());
    lazy.WriteValue(section, key, "v");
    whole.WriteValue(section, key, "v");
    // The flush comes before the probes, so they also check that reads of the untouched sections
    // still work once the text has been rebuilt.
    EXPECT_EQ(INIParserTestAccess::Flush(lazy), INIParserTestAccess::Flush(whole))
        << "after writing [" << section << "] " << key;
    for (const auto& [s, k] : probes) {
      // With no text as the default, a missing key and an empty value give different answers.
      EXPECT_EQ(lazy.ReadValue(s, k, std::optional<std::string>()),
                whole.ReadValue(s, k, std::optional<std::string>()))
          << "[" << s << "] " << k;
      EXPECT_EQ(lazy.IsKeyExists(s, k), whole.IsKeyExists(s, k));
    }
  }
  // A key deleted in one section while the others were never read.
  INIParser lazy;
  lazy.OpenFromString(text);
  INIParser whole;
  INIParserTestAccess::Initialize(whole, text, false);
  INIParserTestAccess::ParseWhole(whole);
  lazy.KeyDelete("a", "k");
  whole.KeyDelete("a", "k");
  lazy.WriteValue("b", "k", "w");
  whole.WriteValue("b", "k", "w");
  EXPECT_EQ(INIParserTestAccess::Flush(lazy), INIParserTestAccess::Flush(whole));
  // A second flush of the same store (the text is no longer the parsed one).
  lazy.WriteValue("fresh", "k", "2");
  whole.WriteValue("fresh", "k", "2");
  EXPECT_EQ(INIParserTestAccess::Flush(lazy), INIParserTestAccess::Flush(whole));
}

// Each document is a test of its own. In the last one, "x=" with 13 letters is 15 bytes and its
// line feed the 16th, while "j=" with 14 is one longer; "y=" and "z=" do the same around 32. When
// adding a case, mind that "\x" takes every hex digit that follows, so a literal has to be split
// before a digit or a letter from a to f.
INSTANTIATE_TEST_SUITE_P(
    Documents, IniLazyParse,
    ::testing::Values(
        LazyCase{"Plain", "[a]\nk=1\nj=2\n\n[b]\nk=3\n"},
        // Lines that begin like a key read, or read as it only once trimmed: the first line
        // whose trimmed key is the key gives the value.
        LazyCase{"KeysThatOnlySeemToMatch",
                 "[a]\nkx=0\nk\nk2=1\n k=first\nk=second\n[b]\nk =third \nk=4\n"
                 "[tail]\n\xC2\xA0k=nbsp\nk=5\n[c d]\nk=\xE2\x80\x80v\xE2\x80\x80\n"
                 "[\xC3\xBC]\nk==x\nk=1=2\nj=\n"},
        LazyCase{"NoLastLineFeed", "[a]\nk=1\n[b]\nk=3"},
        LazyCase{"HeaderWithoutLineFeedAtTheEnd", "[a]\nk=1\n[b]"},
        LazyCase{"IndentedHeaders", "  [a]  \nk=1\n\t[b]\nk=2\n"},
        LazyCase{"UnicodeSpaceBeforeAHeader", "\u3000[a]\nk=1\n\u00a0[b]\u2028\nk=2\n"},
        LazyCase{"BracketInsideALine", "[a]\nk=[b]\nx [b]\n[b]\nk=3\n"},
        LazyCase{"KeyLineStartingWithABracket", "[b]\n[k=1\n[a]\nk=2\n"},
        LazyCase{"TooShortHeaders", "[]\nk=0\n[a]\n[]\nk=1\n"},
        LazyCase{"RepeatedSections", "[a]\nk=1\n[b]\nk=2\n[a]\nk=9\ny=3\n[b]\nk=8\nnote=x\n"},
        LazyCase{"KeysBeforeTheFirstHeader", "k=0\n; comment\n[a]\nk=1\n"},
        LazyCase{"LinesToTrim", "[a]\n  k = 1  \n\tj=2\n[b]\nk=3 \n[c d]\nk=\u00a0x\u3000\n"},
        LazyCase{"BlankAndCommentLines", "\n\n[a]\n\n; c\nk=1\n\n\n[b]\n# x\n\n"},
        LazyCase{"CarriageReturns", "[a]\r\nk=1\r\n[b]\rk=2\r"},
        // A lone "\r" anywhere makes the text one to parse whole: in a long header line, among
        // the last bytes, in a long body.
        LazyCase{"ReturnOnlyInALongHeaderLine",
                 "[a]\nk=1\n[a header line longer than sixteen\rx=2]\nk=3\n"},
        LazyCase{"ReturnAmongTheLastBytes", "[a]\nk=1\n[b]\nj=2\rk=4"},
        LazyCase{"ReturnInALongBody",
                 "[a]\nk=1\nnote=a value longer than sixteen\rk=2\n[b]\nk=3\n"},
        LazyCase{"NonAsciiNamesAndValues", "[ü]\nk=鲫鱼\n[tail]\nk=鱼]\n"},
        LazyCase{"ControlBytesAtLineEnds", std::string("[a]\nk=1\x01\n\x01[b]\nk=2\n")},
        LazyCase{"Empty", ""},
        // Line ends looked for sixteen bytes at a step: lines on either side of 16 and 32 bytes,
        // a short last line after a long one, a body shorter than sixteen bytes.
        LazyCase{"LinesAroundSixteenAndThirtyTwoBytes",
                 "[a]\nx=" + std::string(13, 'v') + "\nj=" + std::string(14, 'v') +
                     "\ny=" + std::string(29, 'v') + "\nz=" + std::string(31, 'v') +
                     "\nk=1\n[b]\nk=" + std::string(40, 'w') + "\n[c d]\nk=3\n[tail]\nnote=" +
                     std::string(27, 'n') + "\nk=" + std::string(14, 't')}),
    [](const ::testing::TestParamInfo<LazyCase>& info) { return std::string(info.param.name); });

// The untouched text between two changed sections is copied as it is when none of its lines
// needs trimming; the test for that looks at 64 bytes at a time. One line that does need
// trimming (or only seems to: a character whose last byte could end a white space) is put at
// each place of a long document (every header once, so the flush takes the span path), at
// every offset of a 64-byte step after a filler line of every length: the file must come out
// as a whole parse's flush, and the untouched text without the line is copied as it is.
TEST(IniLazyParse, LongUntouchedTextIsCopiedAsAWholeParseFlushesIt) {
  const std::vector<std::pair<const char*, std::string>> odd = {
      {"trailing space", "k=1 "},
      {"leading tab", "\tk=1"},
      {"no-break space at the end", "k=x\u00a0"},
      {"ideographic space first", "\u3000k=1"},
      {"line separator at the end", "k=1\u2028"},
      {"next line at the end", "k=1\u0085"},
      {"spaces only", "   "},
      {"ends in a byte like a space's last", "Name=大口黑鲈"},
      {"starts with a byte like a space's first", "\u00e9=1"},
      {"control byte first", "\x01k=1"}};
  const auto filler = [](int first) {
    std::string text;
    for (int i = first; i < first + 12; ++i) {
      text += "\n[record" + std::to_string(i) + "]\nName=Carp\nDate=2026/1/" +
              std::to_string(i % 28 + 1) + "\n";
    }
    return text;
  };
  for (const auto& [what, line] : odd) {
    for (std::size_t pad = 0; pad < 64; ++pad) {
      for (int place = 0; place < 4; ++place) {
        // The filler line moves the odd line's start and end through a 64-byte step.
        const std::string oddLine = "pad=" + std::string(pad, 'p') + "\n" + line + "\n";
        std::string text = "[a]\nk=1\n" + filler(0);
        if (place == 0) text = oddLine + text;  // before the first header
        if (place == 1) text += oddLine;        // inside the untouched text
        text += "[b]\nk=2\n" + filler(12);
        if (place == 2) text += oddLine;  // after the last changed section
        if (place == 3) text += "[c]\n" + oddLine.substr(0, oddLine.size() - 1);  // no last LF
        SCOPED_TRACE(std::string(what) + ", pad " + std::to_string(pad) + ", place " +
                     std::to_string(place));
        INIParser lazy;
        lazy.OpenFromString(text);
        INIParser whole;
        INIParserTestAccess::Initialize(whole, text, false);
        INIParserTestAccess::ParseWhole(whole);
        for (INIParser* ini : {&lazy, &whole}) {
          ini->WriteValue("b", "k", "3");
          ini->WriteValue("fresh", "k", "4");
        }
        ASSERT_EQ(INIParserTestAccess::Flush(lazy), INIParserTestAccess::Flush(whole));
        const auto flush = INIParserTestAccess::LastFlush(lazy);
        ASSERT_TRUE(flush.bySpans);
        // The untouched text on the odd line's other side of [b] is one span of 400 bytes or
        // more, copied as it is.
        ASSERT_GE(flush.copiedBytes, 400u);
      }
    }
  }
  // Without the odd line everything but [b]'s lines (up to the next header's line, the blank
  // one before it too) is copied as it is.
  const std::string text = "[a]\nk=1\n" + filler(0) + "[b]\nk=2\n" + filler(12);
  INIParser ini;
  ini.OpenFromString(text);
  ini.WriteValue("b", "k", "3");
  ASSERT_TRUE(INIParserTestAccess::Flush(ini).has_value());
  const auto flush = INIParserTestAccess::LastFlush(ini);
  EXPECT_TRUE(flush.bySpans);
  EXPECT_EQ(flush.copiedBytes, text.size() - std::string_view("[b]\nk=2\n\n").size());
}

// After a key's deletion the flush merges every line, yet a section never used since the parse,
// whose lines are already as a flush writes them, still goes over whole.
TEST(IniLazyParse, UntouchedSectionsGoOverWholeWhenEveryLineIsMerged) {
  INIParser ini;
  ini.OpenFromString("[a]\nk=1\nj=2\n[b]\nName=Carp\nDate=2026/1/1\n[c]\nk=3\n");
  ini.KeyDelete("a", "j");
  ini.WriteValue("c", "k", "4");
  EXPECT_EQ(INIParserTestAccess::Flush(ini), "[a]\nk=1\n[b]\nName=Carp\nDate=2026/1/1\n[c]\nk=4\n");
  const auto flush = INIParserTestAccess::LastFlush(ini);
  EXPECT_FALSE(flush.bySpans);
  EXPECT_EQ(flush.copiedBytes, std::string_view("Name=Carp\nDate=2026/1/1\n").size());
}

// A read passes over the lines that can be neither its key's nor begin with white space sixteen
// bytes at a time: the key's line, and lines that only may be it (white space first, a byte
// that could open a white-space character, an empty line), are put at every offset of a body
// after a filler line of every length, and each read must give what a whole parse gives.
TEST(IniLazyParse, KeyLinesAtEveryOffsetReadAsAWholeParse) {
  const std::vector<std::string> lines = {
      "k=1",      " k=2", "\tk=3", "\u00a0k=4", "\u3000k=5", "\u2028k=6", "\u0085k=7",
      "\u00e9=8", "",     "kx=9",  "k =10",     "\x01k=11",  "=12",       "k"};
  const std::vector<std::string> keys = {"k", "kx", "\u00e9", "z", "Name"};
  for (std::size_t pad = 0; pad < 40; ++pad) {
    for (const std::string& line : lines) {
      for (const bool last : {false, true}) {
        // [a] holds a filler line, the line, more filler, and the key as its last line (with
        // or without the text's last line feed); [b] is there so that [a]'s body ends inside the
        // text.
        std::string text = "[a]\nName=" + std::string(pad, 'p') + "\n" + line +
                           "\nzz=" + std::string(pad % 7, 'q') + "\nk=last";
        if (!last) text += "\n[b]\nk=b\n";
        INIParser lazy;
        lazy.OpenFromString(text);
        INIParser whole;
        INIParserTestAccess::Initialize(whole, text, false);
        INIParserTestAccess::ParseWhole(whole);
        for (const std::string& key : keys) {
          ASSERT_EQ(lazy.ReadValue("a", key, std::optional<std::string>()),
                    whole.ReadValue("a", key, std::optional<std::string>()))
              << "pad " << pad << ", line \"" << line << "\", key " << key
              << (last ? ", last" : "");
        }
        // The reads searched [a]'s text: its keys were never parsed into the table.
        ASSERT_TRUE(INIParserTestAccess::IsLazy(lazy, "a"));
      }
    }
  }
}

TEST(IniLazyParse, TheHighestRecordNumberNeedsNoCopyOfTheNames) {
  INIParser ini;
  ini.OpenFromString("[record2]\n[rawdata]\ncount=1\n[record10]\nName=a\n[record3]\n");
  // Removes a section from the middle of the list: both ways of listing must skip it and keep the
  // others in document order.
  ini.SectionDelete("record10");
  std::vector<std::string> seen;
  // The callback gets views, so each name is copied into a string before the callback returns.
  ini.ForEachSectionName([&seen](std::string_view name) { seen.emplace_back(name); });
  EXPECT_EQ(seen, ini.SectionNames());
  EXPECT_EQ(seen, (std::vector<std::string>{"record2", "rawdata", "record3"}));
}

// The numbered-name rule: the prefix, then a canonical decimal number within the bound.
TEST(IniSectionNumbers, ANumberedNameIsThePrefixAndACanonicalNumberInBounds) {
  struct Case {
    std::string_view name;
    std::string_view prefix;
    std::uint64_t most;
    std::uint64_t number;
  };
  const Case cases[] = {{"item1", "item", 100, 1},
                        {"item100", "item", 100, 100},
                        {"item101", "item", 100, 0},
                        {"item9999999999999999999", "item", UINT64_MAX, 9999999999999999999u},
                        {"item10000000000000000000", "item", UINT64_MAX, 0},  // 20 digits
                        {"item007", "item", 100, 0},
                        {"item0", "item", 100, 0},
                        {"item", "item", 100, 0},
                        {"item-1", "item", 100, 0},
                        {"item1a", "item", 100, 0},
                        {"Item1", "item", 100, 0},
                        {"item 1", "item", 100, 0},
                        {"42", "", 100, 42},
                        {"x42", "", 100, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(SectionNumber(c.name, c.prefix, c.most), c.number)
        << c.name << " after \"" << c.prefix << "\"";
  }
}

// The highest numbered section, found through the table's run of numbers, against a walk over
// every name: documents whose names are the run, leave it, or outgrow it, with the highest
// sections deleted or past the bound.
TEST(IniSectionNumbers, TheHighestNumberIsTheOneAWalkOverEveryNameFinds) {
  const auto walk = [](const INIParser& ini, std::string_view prefix, std::uint64_t most) {
    std::uint64_t best = 0;
    for (const std::string& name : ini.SectionNames()) {
      if (name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
      const std::string digits = name.substr(prefix.size());
      if ((digits.size() > 1 && digits[0] == '0') || digits.size() > 19 ||
          digits.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      const std::uint64_t n = std::stoull(digits);
      if (n <= most) best = std::max(best, n);
    }
    return best;
  };
  std::string many;
  for (int i = 1; i <= 60; ++i) many += "[x" + std::to_string(i * 7 % 61) + "]\n";
  const std::vector<std::pair<const char*, std::string>> documents = {
      {"catch log", "[record1]\n[rawdata]\ncount=3\n[record2]\n[record3]\nName=a\n"},
      {"a ten-digit number beside the run", "[record1]\n[record2]\n[record2147483647]\n"},
      {"leading zeros", "[record1]\n[record007]\n[record08]\n[record0]\n"},
      {"numbers out of order", "[record5]\n[record9]\n[record7]\n[record12]\n"},
      {"another prefix first", "[item3]\n[record4]\n[record2]\n[item10]\n"},
      {"no numbers", "[rawdata]\n[record]\n[recordx]\n"},
      {"names that stop fitting a run", many},
      {"a number past 64 bits", "[record1]\n[record123456789012345678901]\n"}};
  for (const auto& document : documents) {
    const char* const what = document.first;  // a plain name: the lambda below captures it
    INIParser ini;
    ini.OpenFromString(document.second);
    const auto check = [&](const std::string& step) {
      for (const std::string_view prefix : {"record", "x", "item", ""}) {
        for (const std::uint64_t most : {std::uint64_t{2147483647}, std::uint64_t{8},
                                         std::numeric_limits<std::uint64_t>::max()}) {
          EXPECT_EQ(ini.HighestSectionNumber(prefix, most), walk(ini, prefix, most))
              << what << ", " << step << ": \"" << prefix << "\" up to " << most;
        }
      }
    };
    check("as read");
    ini.WriteValue("record13", "Name", "b");  // a new highest record
    check("after a new record");
    ini.SectionDelete("record13");
    ini.SectionDelete("record3");
    ini.SectionDelete("x60");
    check("after deleting the highest");
    ini.WriteValue("record3", "Name", "c");  // written again: after the run's end now
    check("after writing one again");
  }
}

}  // namespace
}  // namespace creel
