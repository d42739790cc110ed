// One Creel per user: a lock file that no live process holds is taken over at once whatever it
// holds, a live first instance is asked to come to the front, and the lock and the socket live
// only in a folder that no other user can write.
#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace creel::app {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() {
    static int argc = 1;
    static char name[] = "single_instance_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    fs::permissions(dir.Path(), fs::perms::owner_all);
  }
  [[nodiscard]] QString Folder() const { return QString::fromStdString(dir.Path().string()); }
  [[nodiscard]] fs::path LockFile() const {
    return dir.Path() / ("creel-" + std::to_string(getuid()) + ".lock");
  }
  [[nodiscard]] static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  creel::testing::TempDir dir{"creel-instance"};
};

// What a crash or a stray program may leave under the lock's name. None of it is held by a live
// process, so the start takes the lock at once (before: three seconds, then "does not answer",
// on every start until the file was removed by hand).
TEST_F(SingleInstanceTest, ALockFileNoLiveProcessHoldsIsTakenOverAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& lock)> make;
  };
  const std::vector<Case> cases = {
      {"an empty file", [](const fs::path& lock) { std::ofstream(lock) << ""; }},
      {"garbage", [](const fs::path& lock) { std::ofstream(lock) << "\x01\xff garbage\n\n"; }},
      {"the id of a process that is gone",
       [](const fs::path& lock) {
         const pid_t child = ::fork();
         if (child == 0) ::_exit(0);
         ::waitpid(child, nullptr, 0);
         std::ofstream(lock) << child << "\ncreel\n"
                             << "host\n";
       }},
      {"this process's own id", [](const fs::path& lock) { std::ofstream(lock) << getpid(); }},
      {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }},
      {"a FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a dangling link", [](const fs::path& lock) { fs::create_symlink("/nowhere", lock); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(LockFile());
    c.make(LockFile());
    QElapsedTimer clock;
    clock.start();
    SingleInstance instance(Folder());
    EXPECT_EQ(instance.Claim(), SingleInstance::Role::kFirst);
    EXPECT_LT(clock.elapsed(), 2500);  // generous: the lock is taken with one try
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(LockFile())));
    EXPECT_EQ(Read(LockFile()), std::to_string(getpid()) + "\n");
    EXPECT_TRUE(fs::exists(instance.SocketPath().toStdString()));
  }
}

// A live first instance is asked to come to the front; once it is gone, the next start is the
// first again.
TEST_F(SingleInstanceTest, ALiveHolderIsRaisedAndItsEndFreesTheLock) {
  auto first = std::make_unique<SingleInstance>(Folder());
  ASSERT_EQ(first->Claim(), SingleInstance::Role::kFirst);
  bool raised = false;
  first->OnRaise([&raised] { raised = true; });
  {
    SingleInstance second(Folder());
    EXPECT_EQ(second.Claim(), SingleInstance::Role::kForwarded);
  }
  QElapsedTimer clock;
  clock.start();
  while (!raised && clock.elapsed() < 10000) QCoreApplication::processEvents();
  EXPECT_TRUE(raised);
  first.reset();
  SingleInstance third(Folder());
  EXPECT_EQ(third.Claim(), SingleInstance::Role::kFirst);
}

// A live process that holds the lock but never answers is not pushed aside (it may be a window
// that is busy); once it has ended, however it ended, the lock is taken at once.
TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerKeepsTheLockUntilItEnds) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string lock = LockFile().string();
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  {
    SingleInstance instance(Folder());
    EXPECT_EQ(instance.Claim(), SingleInstance::Role::kUnreachable);
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  QElapsedTimer clock;
  clock.start();
  SingleInstance instance(Folder());
  EXPECT_EQ(instance.Claim(), SingleInstance::Role::kFirst);
  EXPECT_LT(clock.elapsed(), 2500);
}

// Where the lock and the socket go: never a folder that another user can write or own.
class SingleInstanceFolderTest : public SingleInstanceTest {
 protected:
  SingleInstanceFolderTest() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::create_directories(tmp_);
    fs::permissions(tmp_, fs::perms::all | fs::perms::sticky_bit);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ~SingleInstanceFolderTest() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  [[nodiscard]] static fs::perms Mode(const fs::path& folder) {
    return fs::symlink_status(folder).permissions() & fs::perms::mask;
  }
  [[nodiscard]] static std::string Default() {
    return SingleInstance::DefaultDirectory().toStdString();
  }
  const std::string own_ = "creel-" + std::to_string(getuid());
  const fs::path tmp_ = dir.Path() / "tmp";      // a shared temporary folder (1777)
  const fs::path cache_ = dir.Path() / "cache";  // the user's cache folder
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SingleInstanceFolderTest, APrivateRuntimeFolderIsUsed) {
  const fs::path runtime = dir.Path() / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(Default(), runtime.string());
}

TEST_F(SingleInstanceFolderTest, WithoutAFitRuntimeFolderAFolderOfTheUsersOwnIsMade) {
  const fs::path shared = dir.Path() / "shared-run";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  for (const char* runtime : {"", "relative/run", shared.c_str(), "/nonexistent-run"}) {
    SCOPED_TRACE(runtime);
    if (*runtime != '\0') {
      ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(Default(), (tmp_ / own_).string());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp_ / own_)));
    EXPECT_EQ(Mode(tmp_ / own_), fs::perms::owner_all);
  }
  // A folder of the user's own with a wider mode is narrowed.
  fs::permissions(tmp_ / own_, fs::perms(0755));
  EXPECT_EQ(Default(), (tmp_ / own_).string());
  EXPECT_EQ(Mode(tmp_ / own_), fs::perms::owner_all);
  // The instance's files go there.
  SingleInstance instance{QString()};
  EXPECT_EQ(instance.Claim(), SingleInstance::Role::kFirst);
  EXPECT_TRUE(fs::exists(tmp_ / own_ / (own_ + ".lock")));
  EXPECT_EQ(instance.SocketPath().toStdString(), (tmp_ / own_ / (own_ + ".socket")).string());
}

// Someone else's folder or a link under the name in the temporary folder is never used: the
// user's cache folder takes the lock instead (before, another user's lock there kept Creel from
// starting, and the victim could not remove it).
TEST_F(SingleInstanceFolderTest, ANameTakenInTheTemporaryFolderMovesToTheCacheFolder) {
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be made here
  };
  const fs::path target = dir.Path() / "mine";
  const std::vector<Case> cases = {
      {"a link to a private folder of the user's",
       [&] {
         fs::create_directories(target);
         fs::permissions(target, fs::perms::owner_all);
         fs::create_symlink(target, tmp_ / own_);
         return true;
       }},
      {"a file", [&] { return static_cast<bool>(std::ofstream(tmp_ / own_) << "x"); }},
      {"another user's folder",
       [&] {
         fs::create_directories(tmp_ / own_);
         fs::permissions(tmp_ / own_, fs::perms::all);
         return ::geteuid() == 0 && ::chown((tmp_ / own_).c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp_ / own_);
    fs::remove_all(cache_);
    if (!c.make()) continue;  // another user's folder: only when the tests run as root
    EXPECT_EQ(Default(), (cache_ / own_).string());
    EXPECT_EQ(Mode(cache_ / own_), fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace creel::app
