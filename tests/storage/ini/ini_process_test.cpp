// The INI store against a second process, crashed saves and files that are not documents. The
// second process is ini_store_helper, started fresh (never forked from a process holding a
// store, which would share its lock).
#include <gtest/gtest.h>
#include <signal.h>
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

#include "host/platform.h"
#include "storage/ini/ini_parser.h"
#include "tests/storage/ini/ini_helper_process.h"
#include "tests/storage/ini/ini_test_access.h"
#include "tests/support/temp_dir.h"

namespace creel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ini_test::HelperProcess;
using ini_test::RunHelper;

class IniProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    INIParserTestAccess::SetLockWait(INIParserTestAccess::kDefaultLockWait);
  }
  [[nodiscard]] std::string File(const std::string& name = "FishRecord.ini") const {
    return (dir_ / name).string();
  }
  [[nodiscard]] std::set<std::string> DirEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
  // Whether another process can save the file within `wait`: "done", or its error line.
  [[nodiscard]] std::string SaveFromAnotherProcess(
      std::chrono::milliseconds wait, const std::string& name = "FishRecord.ini") const {
    return RunHelper({"save", File(name), std::to_string(wait.count())}, 60s);
  }
  [[nodiscard]] std::string Bytes(const std::string& name = "FishRecord.ini") const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  const testing::TempDir temp_{"creel-ini-process"};
  const fs::path dir_ = temp_.Path();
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

// ---- a lock holder that does not let go (a stopped or hung process) ----

// The other process holds the lock with a change of its own pending, then stops. Reads of this
// process never wait for it: they give the file as it is. A save waits only briefly, then fails
// as busy with the file as it was and its changes still pending; once the holder has saved, the
// pending changes are not written over the holder's save.
TEST_F(IniProcessTest, AStoppedLockHolderNeitherBlocksReadsNorLosesItsSave) {
  { std::ofstream(File()) << "[rawdata]\ncount=1\n[record1]\nName=carp\n"; }
  std::ofstream(File("InitInfo.ini")) << "[info]\nisPriacy=1\n";
  HelperProcess holder({"hold", File(), "from the other process"});
  ASSERT_EQ(holder.ReadLine(60s), "held");
  HelperProcess infoHolder({"hold-read", File("InitInfo.ini")});
  ASSERT_EQ(infoHolder.ReadLine(60s), "held");
  ASSERT_EQ(::kill(holder.Pid(), SIGSTOP), 0);
  ASSERT_EQ(::kill(infoHolder.Pid(), SIGSTOP), 0);
  const std::string before = Bytes();

  // Reads: no wait (the bound is generous; the lock's old wait alone was 5 s, then a failure).
  const auto start = std::chrono::steady_clock::now();
  INIParser reader;
  reader.Open(File());
  EXPECT_EQ(reader.ReadValue("record1", "Name", ""), "carp");
  EXPECT_EQ(reader.ReadValue("held", "value", "none"), "none");
  reader.Close();
  host::Paths::SetPersistentData(dir_.string());
  const TextResource resource{"InitInfo.ini", "[info]\nisPriacy=0\n"};
  INIParser shipped;
  shipped.Open(&resource);
  EXPECT_TRUE(shipped.ReadValue("info", "isPriacy", false));
  shipped.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  // A save: refused as busy after its short wait, the file as it was, the change still pending.
  INIParser writer;
  writer.Open(File());
  writer.WriteValue("record2", "Name", "pike");
  writer.WriteValue("rawdata", "count", 2);
  const auto saving = std::chrono::steady_clock::now();
  try {
    writer.Close();
    ADD_FAILURE() << "a save went through while another process held the file";
  } catch (const IniFileBusy& e) {
    EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
    EXPECT_TRUE(Contains(e.what(), "another process holds it")) << e.what();
    EXPECT_TRUE(Contains(e.what(), File())) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - saving, 3s);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(writer.FileName(), File());
  EXPECT_EQ(writer.ReadValue("record2", "Name", ""), "pike");

  // The holder goes on and saves: the pending save read the file before that, so it is refused
  // rather than written over the holder's record.
  ASSERT_EQ(::kill(holder.Pid(), SIGCONT), 0);
  holder.SendLine();
  EXPECT_EQ(holder.Finish(60s), "done");
  try {
    writer.Close();
    ADD_FAILURE() << "a save written over another process's newer save";
  } catch (const IniFileBusy& e) {
    EXPECT_TRUE(Contains(e.what(), "another process changed it")) << e.what();
  }
  INIParser after;
  after.Open(File());
  EXPECT_EQ(after.ReadValue("held", "value", ""), "from the other process");
  EXPECT_EQ(after.ReadValue("record2", "Name", "none"), "none");
  // Opened afresh, the same save goes through.
  after.WriteValue("record2", "Name", "pike");
  after.WriteValue("rawdata", "count", 2);
  after.Close();
  EXPECT_TRUE(Contains(Bytes(), "[record2]\nName=pike\n"));
  EXPECT_TRUE(Contains(Bytes(), "value=from the other process\n"));
  ASSERT_EQ(::kill(infoHolder.Pid(), SIGCONT), 0);
  infoHolder.SendLine();
  EXPECT_EQ(infoHolder.Finish(60s), "done");
}

// A holder that only reads and then lets go: a save waiting within its bound goes through.
TEST_F(IniProcessTest, ASaveTakesTheLockWhenTheHolderLetsGoWithinTheWait) {
  std::ofstream(File()) << "[rawdata]\ncount=0\n";
  HelperProcess holder({"hold-read", File()});
  ASSERT_EQ(holder.ReadLine(60s), "held");
  INIParserTestAccess::SetLockWait(60s);
  INIParser ini;
  ini.Open(File());
  ini.WriteValue("rawdata", "count", 1);
  holder.SendLine();  // it closes now, while this save waits (or just before)
  ini.Close();
  EXPECT_EQ(holder.Finish(60s), "done");
  EXPECT_EQ(Bytes(), "[rawdata]\ncount=1\n");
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
    way.apply(first, File("Other.ini"));
    EXPECT_TRUE(Contains(SaveFromAnotherProcess(100ms), "another process holds it"));
    way.apply(second, File("Other.ini"));
    EXPECT_EQ(SaveFromAnotherProcess(100ms), "done");
  }
}

// Two stores of one process on one file share the lock, so the second to save would replace the
// first one's save with a merge of the text it read before: it is refused instead (busy), keeps
// its changes, and goes through once it has read the file again. Nothing either saved is lost.
TEST_F(IniProcessTest, AStoreOfThisProcessThatReadBeforeAnotherSavedIsRefused) {
  std::ofstream(File()) << "[rawdata]\ncount=0\n";
  INIParser first;
  INIParser second;
  first.Open(File());
  second.Open(File());
  first.WriteValue("a", "x", 1);
  second.WriteValue("b", "y", 2);
  first.Close();
  EXPECT_THROW(second.Close(), IniFileBusy);
  EXPECT_EQ(Bytes(), "[rawdata]\ncount=0\n\n[a]\nx=1\n");
  second.Open(File());
  second.WriteValue("b", "y", 2);
  second.Close();
  EXPECT_TRUE(Contains(Bytes(), "[a]\nx=1\n"));
  EXPECT_TRUE(Contains(Bytes(), "[b]\ny=2\n"));
}

// ---- lock files that cannot be used ----

// A lock file that cannot be opened never hides a readable document: reads give its values, a
// save fails saying what is wrong with the lock file, and the document stays as it was. The
// permission cases run the second process as an unprivileged user when the tests run as root
// (for whom permissions do not bite), else as the tests' own user.
TEST_F(IniProcessTest, ALockFileThatCannotBeOpenedHidesNothingAndFailsSaves) {
  const std::string kNobody = "65534";
  const std::string self = std::to_string(::geteuid());
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> make;
    bool unprivileged;  // only an unprivileged user meets the fault
    const char* says;
  };
  const auto lock = [](const fs::path& folder) { return folder / ".FishRecord.ini.lock"; };
  const std::vector<Case> cases = {
      {"FIFO", [&](const fs::path& f) { ASSERT_EQ(::mkfifo(lock(f).c_str(), 0666), 0); }, false,
       "is a FIFO (named pipe), not a regular file"},
      {"folder", [&](const fs::path& f) { fs::create_directory(lock(f)); }, false,
       "is a folder, not a regular file"},
      {"link to a regular file",
       [&](const fs::path& f) {
         std::ofstream(f / "elsewhere") << "";
         fs::create_symlink(f / "elsewhere", lock(f));
       },
       false, "is a symbolic link, not a regular file"},
      {"dangling link", [&](const fs::path& f) { fs::create_symlink(f / "nowhere", lock(f)); },
       false, "is a symbolic link, not a regular file"},
      {"read-only folder without a lock file",
       [](const fs::path& f) { fs::permissions(f, fs::perms(0555)); }, true,
       "cannot open its lock file"},
      {"unreadable lock file",
       [&](const fs::path& f) {
         std::ofstream(lock(f)) << "";
         fs::permissions(lock(f), fs::perms::none);
         fs::permissions(f, fs::perms(0777));
       },
       true, "cannot open its lock file"},
  };
  fs::permissions(dir_, fs::perms(0755));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir_ / "Save";
    if (fs::exists(folder)) fs::permissions(folder, fs::perms(0755));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string file = (folder / "FishRecord.ini").string();
    const std::string text = "[rawdata]\ncount=1\n[record1]\nName=carp\n";
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms(0644));
    c.make(folder);
    const std::string user = c.unprivileged ? kNobody : self;

    HelperProcess reader({"as-user", user, "read", file, "record1", "Name"});
    EXPECT_EQ(reader.ReadLine(60s), "value carp");
    EXPECT_EQ(reader.Finish(60s), "done");
    const std::string saved = RunHelper({"as-user", user, "save", file, "100"}, 60s);
    EXPECT_TRUE(Contains(saved, "error system_error: cannot save the INI file \"" + file)) << saved;
    EXPECT_TRUE(Contains(saved, lock(folder).string())) << saved;
    EXPECT_TRUE(Contains(saved, c.says)) << saved;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), text);
    fs::permissions(folder, fs::perms(0755));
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
  EXPECT_TRUE(Contains(SaveFromAnotherProcess(100ms, "real.ini"), "another process holds it"));
  ini.Close();
  EXPECT_EQ(SaveFromAnotherProcess(100ms, "real.ini"), "done");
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

// What a save writes, a later Open reads: a document of exactly the limit is saved and read
// back; one byte more is refused with the file as it was (before, it was written, and from then
// on every Open of the file failed).
TEST_F(IniProcessTest, ASaveThatWouldPassTheReadLimitIsRefused) {
  constexpr std::size_t kLimit = INIParser::kMaxDocumentBytes;
  const std::string head = "[big]\nk=";
  const std::string added = "\n[add]\nv=\n";  // what a new section of one key adds, and its value
  constexpr std::size_t kValue = 64;
  {
    std::string text = head;
    text.append(kLimit - head.size() - 1 - added.size() - kValue, 'x');
    text.push_back('\n');
    std::ofstream(File(), std::ios::binary) << text;
  }
  {
    INIParser ini;
    ini.Open(File());
    ini.WriteValue("add", "v", std::string(kValue, 'y'));
    ini.Close();
  }
  ASSERT_EQ(fs::file_size(File()), kLimit);
  INIParser again;
  again.Open(File());
  EXPECT_EQ(again.ReadValue("add", "v", ""), std::string(kValue, 'y'));
  again.WriteValue("add", "v", std::string(kValue + 1, 'y'));
  try {
    again.Close();
    ADD_FAILURE() << "a document over the limit was saved";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_too_large);
    EXPECT_TRUE(Contains(e.what(), File())) << e.what();
    EXPECT_TRUE(Contains(e.what(), std::to_string(kLimit + 1) + " bytes")) << e.what();
    EXPECT_TRUE(Contains(e.what(), "256 MiB")) << e.what();
  }
  EXPECT_EQ(fs::file_size(File()), kLimit);
  // The same through the line-by-line merge (a deleted key rules out the copy of spans).
  INIParser merged;
  merged.Open(File());
  merged.WriteValue("add", "v", std::string(kValue + 1, 'y'));
  merged.WriteValue("add", "w", "1");
  merged.KeyDelete("add", "w");
  try {
    merged.Close();
    ADD_FAILURE() << "a document over the limit was saved";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_too_large) << e.what();
  }
  EXPECT_EQ(fs::file_size(File()), kLimit);
  INIParser last;
  last.Open(File());
  EXPECT_EQ(last.ReadValue("add", "v", ""), std::string(kValue, 'y'));
  last.Close();
  EXPECT_EQ(DirEntries(), (std::set<std::string>{"FishRecord.ini", ".FishRecord.ini.lock"}));
}

}  // namespace
}  // namespace creel
