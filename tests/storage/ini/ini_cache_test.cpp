// The reuse of a document read before (DocumentCache): a store opening a file must see what the
// file holds now, whoever changed it and however, and never another store's unsaved changes.
#include "storage/ini/ini_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "storage/ini/ini_parser.h"
#include "tests/storage/ini/ini_helper_process.h"
#include "tests/storage/ini/ini_test_access.h"
#include "tests/support/temp_dir.h"

namespace creel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class IniCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = (dir_ / "FishRecord.ini").string(); }
  void WriteFile(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  [[nodiscard]] std::string FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Opens the file, reads and closes: the text and its table are left for the next Open.
  [[nodiscard]] std::string ReadOnce(const std::string& section, const std::string& key) const {
    INIParser ini;
    ini.Open(path_);
    std::string value = ini.ReadValue(section, key, "(none)");
    ini.Close();
    return value;
  }
  const testing::TempDir temp_{"creel-ini-cache"};
  const fs::path dir_ = temp_.Path();
  std::string path_;
};

// A catch log larger than the read's compare step (64 KiB), so that a change can sit before,
// on or after a step's edge.
std::string BigLog(int records) {
  std::string out = "[rawdata]\ncount=" + std::to_string(records) + "\n";
  for (int i = 1; i <= records; ++i) {
    out +=
        "\n[record" + std::to_string(i) + "]\nName=Carp\nWeight=" + std::to_string(i % 10) + "\n";
  }
  return out;
}

// The same size and the same modification time, other bytes: only reading them tells.
TEST_F(IniCacheTest, PlainRewriteOfTheSameSizeAndTimeIsReadAfresh) {
  const std::string base = BigLog(8000);
  ASSERT_GT(base.size(), std::size_t{3} << 16);
  struct Case {
    const char* what;
    std::size_t at;  // the byte changed
  };
  const std::vector<Case> cases = {
      {"the count, first line", base.find("count=") + 6},
      {"a value at the end of the first step", base.rfind("Weight=", 65536) + 7},
      {"a value at the start of the second step", base.find("Weight=", 65536) + 7},
      {"the last value", base.size() - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(base);
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    (void)ReadOnce("rawdata", "count");
    (void)ReadOnce("rawdata", "count");  // now with its table cached
    std::string changed = base;
    changed[c.at] = changed[c.at] == '7' ? '8' : '7';
    WriteFile(changed);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
    INIParser expected;
    expected.OpenFromString(changed);
    INIParser ini;
    ini.Open(path_);
    EXPECT_EQ(ini.SectionNames(), expected.SectionNames());
    for (const std::string& section : expected.SectionNames()) {
      for (const char* key : {"count", "Name", "Weight"}) {
        ASSERT_EQ(ini.ReadValue(section, key, "-"), expected.ReadValue(section, key, "-"))
            << section << " " << key;
      }
    }
    ini.Close();
  }
}

TEST_F(IniCacheTest, ShorterLongerAndByteOrderMarkedRewritesAreReadAfresh) {
  const std::string base = BigLog(5000);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"shorter", base.substr(0, base.rfind("\n[record"))},
      {"longer", base + "\n[extra]\nName=Pike\n"},
      {"with a byte-order mark", "\xEF\xBB\xBF" + base.substr(0, base.size() - 3)},
      {"empty", ""},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteFile(base);
    (void)ReadOnce("rawdata", "count");
    (void)ReadOnce("rawdata", "count");
    WriteFile(bytes);
    INIParser expected;
    expected.OpenFromString(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
    INIParser ini;
    ini.Open(path_);
    EXPECT_EQ(ini.SectionNames(), expected.SectionNames());
    EXPECT_EQ(ini.ReadValue("extra", "Name", "-"), expected.ReadValue("extra", "Name", "-"));
    ini.Close();
  }
}

// The text read twice: once from the file, once from the cache, must be the same document
// with the same flush, whatever its line breaks and repeated headers.
TEST_F(IniCacheTest, CachedTableAnswersAndFlushesAsAFreshParse) {
  struct Case {
    std::string text;
    const char* a;    // [a] k
    const char* big;  // [big] key
  };
  const std::vector<Case> cases = {
      {"[a]\nk=1\n[b]\nk=2\n[a]\nk=3\nj=4\n", "1", "-"},
      {"[a]\r\nk=1\r\n[b]\r\nk = 2 \r\n", "1", "-"},
      {"; note\n[big]\n" + std::string(2000, 'x') + "=1\nkey=v\n[small]\nkey=w\n[a]\nk= 1 \n", "1",
       "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    INIParser reference;
    INIParserTestAccess::Initialize(reference, c.text, false);
    reference.WriteValue("small", "key", "new");
    const std::optional<std::string> expected = INIParserTestAccess::Flush(reference);
    for (int cachedReads = 0; cachedReads < 3; ++cachedReads) {
      SCOPED_TRACE(cachedReads);
      WriteFile(c.text);
      for (int i = 0; i < cachedReads; ++i) (void)ReadOnce("a", "k");
      INIParser ini;
      ini.Open(path_);
      // After one read and close the file's table is in the cache, and the next Open takes it.
      EXPECT_EQ(INIParserTestAccess::UsesCachedTable(ini), cachedReads > 0);
      EXPECT_EQ(ini.ReadValue("a", "k", "-"), c.a);
      EXPECT_EQ(ini.ReadValue("big", "key", "-"), c.big);
      ini.WriteValue("small", "key", "new");
      ini.Close();
      EXPECT_EQ(FileBytes(), expected.value_or(""));
    }
  }
}

TEST_F(IniCacheTest, SaveByAnotherProcessIsSeen) {
  WriteFile(BigLog(3000));
  ASSERT_EQ(ReadOnce("rawdata", "count"), "3000");
  ASSERT_EQ(ReadOnce("rawdata", "count"), "3000");
  const std::string report = ini_test::RunHelper({"saves", path_, "other", "2", "5000"}, 60s);
  ASSERT_NE(report.find("done"), std::string::npos) << report;
  INIParser ini;
  ini.Open(path_);
  EXPECT_EQ(ini.ReadValue("rawdata", "count", 0), 3002);
  EXPECT_EQ(ini.ReadValue("record3002", "Name", ""), "other-1");
  ini.Close();
}

TEST_F(IniCacheTest, StoresOfOneProcessSeeEachOthersSavesButNotUnsavedChanges) {
  WriteFile(BigLog(2000));
  (void)ReadOnce("rawdata", "count");
  INIParser a;
  a.Open(path_);  // from the cache
  INIParser b;
  b.Open(path_);  // the same cached table
  a.WriteValue("record2001", "Name", "Pike");
  a.WriteValue("rawdata", "count", 2001);
  a.SectionDelete("record1");
  EXPECT_EQ(a.ReadValue("rawdata", "count", 0), 2001);
  // b shares nothing that a changed.
  EXPECT_EQ(b.ReadValue("rawdata", "count", 0), 2000);
  EXPECT_FALSE(b.IsSectionExists("record2001"));
  EXPECT_TRUE(b.IsSectionExists("record1"));
  EXPECT_EQ(b.SectionNames().size(), 2001u);
  {
    INIParser c;  // opened while a's changes are unsaved
    c.Open(path_);
    EXPECT_EQ(c.ReadValue("rawdata", "count", 0), 2000);
    EXPECT_FALSE(c.IsSectionExists("record2001"));
    c.Close();
  }
  a.Close();
  b.Close();  // b changed nothing: what it leaves behind is the old text
  INIParser d;
  d.Open(path_);
  EXPECT_EQ(d.ReadValue("rawdata", "count", 0), 2001);
  EXPECT_EQ(d.ReadValue("record2001", "Name", ""), "Pike");
  EXPECT_FALSE(d.IsSectionExists("record1"));
  d.WriteValue("record2002", "Name", "Perch");
  d.Close();
  // b, opened again, sees d's save; and b's maps answered from the old text until then.
  b.Open(path_);
  EXPECT_EQ(b.ReadValue("record2002", "Name", ""), "Perch");
  b.Close();
}

// A save that fails (its folder is gone) leaves nothing of its text behind: a store opening the
// file, put back as it was, reads the old values.
TEST_F(IniCacheTest, FailedSaveLeavesTheCacheAsTheFile) {
  const std::string base = BigLog(2000);
  WriteFile(base);
  (void)ReadOnce("rawdata", "count");
  (void)ReadOnce("rawdata", "count");
  {
    INIParser ini;
    ini.Open(path_);
    ini.WriteValue("rawdata", "count", 9999);
    fs::remove_all(dir_);
    EXPECT_THROW(ini.Close(), std::system_error);
  }
  fs::create_directories(dir_);
  WriteFile(base);
  EXPECT_EQ(ReadOnce("rawdata", "count"), "2000");
  EXPECT_EQ(ReadOnce("rawdata", "count"), "2000");
}

// The maps answer reads after Close, also when the table went to the cache, and a later write
// copies it first.
TEST_F(IniCacheTest, ClosedStoreStillAnswersAndWritesToItsOwnTable) {
  WriteFile(BigLog(100));
  (void)ReadOnce("rawdata", "count");
  INIParser a;
  a.Open(path_);
  a.Close();
  EXPECT_EQ(a.ReadValue("record100", "Weight", ""), "0");
  a.WriteValue("record100", "Weight", "5");
  EXPECT_EQ(a.ReadValue("record100", "Weight", ""), "5");
  EXPECT_EQ(ReadOnce("record100", "Weight"), "0");
}

// What the cache keeps is bounded in bytes as well as in files: a few large documents push the
// oldest out, and one over the bound is not kept at all (nor its path's older entry).
TEST(DocumentCacheTest, KeepsAtMostItsBytesOfText) {
  using ini_detail::CachedDocument;
  using ini_detail::DocumentCache;
  const auto text = [](std::size_t size) {
    return CachedDocument{
        std::make_shared<const std::optional<std::string>>(std::string(size, 'x')), nullptr};
  };
  DocumentCache cache;
  const std::size_t third = DocumentCache::kMaxBytes / 3 + 1;
  cache.Put("a", text(third));
  cache.Put("b", text(third));
  EXPECT_TRUE(cache.Find("a"));
  cache.Put("c", text(third));
  EXPECT_FALSE(cache.Find("a")) << "three thirds and a bit fit in the bound";
  EXPECT_TRUE(cache.Find("b"));
  EXPECT_TRUE(cache.Find("c"));

  cache.Put("b", text(DocumentCache::kMaxBytes + 1));
  EXPECT_FALSE(cache.Find("b")) << "a text over the bound is kept";
  cache.Put("d", text(third));
  EXPECT_TRUE(cache.Find("c")) << "the dropped text still counts against the bound";
  EXPECT_TRUE(cache.Find("d"));

  cache.Erase("c");
  cache.Put("e", text(third));
  EXPECT_TRUE(cache.Find("d")) << "an erased text still counts against the bound";
  EXPECT_TRUE(cache.Find("e"));
}

}  // namespace
}  // namespace creel
