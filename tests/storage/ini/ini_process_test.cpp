// The INI store against a second process, crashed saves and files that are not documents. The
// second process is ini_store_helper, started fresh (never forked from a process holding a
// store, which would share its lock).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "storage/ini/ini_parser.h"
#include "tests/storage/ini/ini_helper_process.h"
#include "tests/storage/ini/ini_test_access.h"

namespace creel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ini_test::HelperProcess;
using ini_test::RunHelper;

class IniProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("creel_inip_" + std::to_string(::getpid()) + "_" +
                                        info->test_suite_name() + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    INIParserTestAccess::SetLockWait(5s);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  [[nodiscard]] std::string File(const std::string& name = "FishRecord.ini") const {
    return (dir_ / name).string();
  }
  [[nodiscard]] std::set<std::string> DirEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
  // Whether another process can open the file within `wait`: "done", or its error line.
  [[nodiscard]] std::string OpenFromAnotherProcess(
      std::chrono::milliseconds wait, const std::string& name = "FishRecord.ini") const {
    return RunHelper({"open", File(name), std::to_string(wait.count())}, 60s);
  }
  fs::path dir_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- two processes on one file ----

// Two windows saving catches at once: each save reads the count, adds a record and writes the
// count back. Without a lock between the processes, saves merged into a text the other process
// had already replaced, and about half the records were lost.
TEST_F(IniProcessTest, TwoProcessesSavingAtOnceKeepEveryRecord) {
  constexpr int kSaves = 300;
  // A generous wait: the other process may take the lock back at once many times in a row.
  const std::string wait = "60000";
  HelperProcess first({"saves", File(), "a", std::to_string(kSaves), wait});
  HelperProcess second({"saves", File(), "b", std::to_string(kSaves), wait});
  EXPECT_EQ(first.Finish(120s), "done");
  EXPECT_EQ(second.Finish(120s), "done");

  INIParser ini;
  ini.Open(File());
  EXPECT_EQ(ini.ReadValue("rawdata", "count", 0), 2 * kSaves);
  std::set<std::string> names;
  std::vector<int> missing;
  for (int n = 1; n <= 2 * kSaves; ++n) {
    const std::string name = ini.ReadValue("record" + std::to_string(n), "Name", "");
    if (name.empty()) missing.push_back(n);
    names.insert(name);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " records missing, the first: record"
                               << missing.front();
  std::vector<std::string> lost;
  for (const char* tag : {"a", "b"}) {
    for (int i = 0; i < kSaves; ++i) {
      if (!names.count(std::string(tag) + "-" + std::to_string(i))) {
        lost.push_back(std::string(tag) + "-" + std::to_string(i));
      }
    }
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " saves lost, the first: " << lost.front();
}

// Open waits while another process holds the file: past the bound it fails saying so, and when
// the other process closes in time, Open reads what that process wrote.
TEST_F(IniProcessTest, OpenWaitsForAnotherProcessWithinTheBound) {
  HelperProcess holder({"hold", File(), "from the other process"});
  ASSERT_EQ(holder.ReadLine(60s), "held");

  INIParserTestAccess::SetLockWait(200ms);
  INIParser ini;
  try {
    ini.Open(File());
    ADD_FAILURE() << "Open did not wait for the other process";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
    EXPECT_TRUE(Contains(e.what(), "another process holds it")) << e.what();
    EXPECT_TRUE(Contains(e.what(), File())) << e.what();
  }
  EXPECT_FALSE(ini.FileName().has_value());

  INIParserTestAccess::SetLockWait(60s);
  holder.SendLine();  // it closes now, while this Open waits
  ini.Open(File());
  EXPECT_EQ(ini.ReadValue("held", "value", ""), "from the other process");
  ini.Close();
  EXPECT_EQ(holder.Finish(60s), "done");
}

// Stores of one process share the lock: neither waits for the other, and the file is free for
// another process only once the last of them lets go, whichever way it does.
TEST_F(IniProcessTest, StoresOfOneProcessShareTheLockUntilTheLastLetsGo) {
  struct LetGo {
    const char* how;
    std::function<void(std::unique_ptr<INIParser>&, const std::string& other)> apply;
  };
  const std::vector<LetGo> ways = {
      {"Close", [](auto& ini, const auto&) { ini->Close(); }},
      {"destruction", [](auto& ini, const auto&) { ini.reset(); }},
      {"Open of another file", [](auto& ini, const auto& other) { ini->Open(other); }},
      {"OpenFromString", [](auto& ini, const auto&) { ini->OpenFromString("[a]\n"); }},
  };
  INIParserTestAccess::SetLockWait(1s);  // a self-deadlock fails quickly
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    auto first = std::make_unique<INIParser>();
    auto second = std::make_unique<INIParser>();
    first->Open(File());
    second->Open(File());
    first->WriteValue("a", "x", 1);
    second->WriteValue("b", "y", 2);
    way.apply(first, File("Other.ini"));
    EXPECT_TRUE(Contains(OpenFromAnotherProcess(100ms), "another process holds it"));
    way.apply(second, File("Other.ini"));
    EXPECT_EQ(OpenFromAnotherProcess(100ms), "done");
  }
}

// ---- leftovers of killed saves ----

TEST_F(IniProcessTest, OpenRemovesTemporaryFilesThatKilledSavesLeft) {
  const std::string other = std::to_string(::getpid() + 1);
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> stale = {".FishRecord.ini.tmp" + other + "-0",
                                          ".FishRecord.ini.tmp" + other + "-17"};
  const std::vector<std::string> kept = {
      ".FishRecord.ini.tmp" + self + "-3",  // this process's own: maybe a flush right now
      ".FishRecord.ini.tmp12a-3",           // not the pattern
      ".FishRecord.ini.tmp12-",
      ".FishRecord.ini.tmp-12",
      ".FishRecord.ini.tmp12",
      "FishRecord.ini.tmp12-3",
      ".Other.ini.tmp" + other + "-1",  // another document's
  };
  std::ofstream(File()) << "[rawdata]\ncount=1\n";
  for (const auto& name : stale) std::ofstream(File(name)) << std::string(4096, 'x');
  for (const auto& name : kept) std::ofstream(File(name)) << "keep";

  INIParser ini;
  ini.Open(File());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(File(name))) << name;
  ini.WriteValue("rawdata", "count", 2);
  ini.Close();

  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({"FishRecord.ini", ".FishRecord.ini.lock"});
  EXPECT_EQ(DirEntries(), expected);
  INIParser again;
  again.Open(File());
  EXPECT_EQ(again.ReadValue("rawdata", "count", 0), 2);
}

// ---- files that are not documents ----

// Each case runs in the helper with a deadline: a store that waits on a FIFO or reads a device
// without end fails the case instead of hanging the test.
TEST_F(IniProcessTest, FilesThatAreNotDocumentsAreRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
       "a FIFO (named pipe)"},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, "a folder"},
      {"link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
       "a character device"},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "a character device"},
      {"socket",
       [](const std::string& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(p.size(), sizeof address.sun_path);
         p.copy(address.sun_path, p.size());
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "a socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(File("InitInfo.ini"));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"open", File("InitInfo.ini"), "5000"}, {"resource", dir_.string(), "InitInfo.ini"}}) {
      SCOPED_TRACE(args[0]);
      const std::string result = RunHelper(args, 10s);
      EXPECT_TRUE(Contains(result, "error system_error: ")) << result;
      EXPECT_TRUE(Contains(result, File("InitInfo.ini"))) << result;
      EXPECT_TRUE(Contains(result, std::string(" is ") + c.kind + ", not a regular file"))
          << result;
    }
    // Nothing was made beside a special file, not even a lock file.
    EXPECT_EQ(DirEntries(), std::set<std::string>{"InitInfo.ini"});
  }
}

TEST_F(IniProcessTest, LinkToARegularFileIsADocument) {
  std::ofstream(File("real.ini")) << "[a]\nx=1\n";
  fs::create_symlink(File("real.ini"), File("link.ini"));
  INIParser ini;
  ini.Open(File("link.ini"));
  EXPECT_EQ(ini.ReadValue("a", "x", 0), 1);
  // The lock belongs to the file the link names, whichever name opens it.
  EXPECT_TRUE(fs::exists(File(".real.ini.lock")));
  EXPECT_TRUE(Contains(OpenFromAnotherProcess(100ms, "real.ini"), "another process holds it"));
  ini.Close();
  EXPECT_EQ(OpenFromAnotherProcess(100ms, "real.ini"), "done");
}

TEST_F(IniProcessTest, FileOverTheLimitIsRefused) {
  { std::ofstream(File()) << "[rawdata]\ncount=1\n"; }
  fs::resize_file(File(), (std::uintmax_t{257} << 20));  // sparse: no data is written
  INIParser ini;
  try {
    ini.Open(File());
    ADD_FAILURE() << "a 257 MiB file was opened";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_too_large);
    EXPECT_TRUE(Contains(e.what(), File())) << e.what();
    EXPECT_TRUE(Contains(e.what(), "256 MiB")) << e.what();
  }
  EXPECT_FALSE(ini.FileName().has_value());
}

}  // namespace
}  // namespace creel
