#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "storage/ini/ini_mutex.h"
#include "storage/ini/ini_parser.h"
#include "tests/storage/ini/ini_helper_process.h"
#include "tests/storage/ini/ini_test_access.h"

namespace creel {
namespace {

// The store's own lock: re-entrant for its holder, exclusive between threads, also when it was
// taken while the process had one thread (each test runs in a process of its own, so this one
// starts with a single thread) and the second thread came after.
TEST(IniThreads, ReentrantMutexHeldAcrossTheFirstThreadsStart) {
  ini_detail::ReentrantMutex mutex;
  mutex.lock();
  mutex.lock();  // again on the same thread
  std::atomic<bool> taken{false};
  std::thread other([&] {
    std::lock_guard lock(mutex);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(taken) << "another thread took a held lock";
  mutex.lock();  // the holder still re-enters now that there are two threads
  mutex.unlock();
  mutex.unlock();
  EXPECT_FALSE(taken) << "the lock was given up before its last unlock";
  mutex.unlock();
  other.join();
  EXPECT_TRUE(taken);
}

TEST(IniThreads, ReentrantMutexExcludesOtherThreads) {
  ini_detail::ReentrantMutex mutex;
  long long counter = 0;  // not atomic: the lock alone keeps the threads apart
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard outer(mutex);
        const long long seen = counter;
        std::lock_guard inner(mutex);
        counter = seen + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
}

// The store's lock serialises threads that share one store.
TEST(IniThreads, ConcurrentWritesAndReadsOnOneStore) {
  INIParser ini;
  INIParserTestAccess::Initialize(ini, "[shared]\nn=0\n", true);  // every change flushes
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ini, t] {
      const std::string section = "t" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        ini.WriteValue(section, "k" + std::to_string(i), i);
        (void)ini.ReadValue("shared", "n", 0);
        if (i % 50 == 0) ini.KeyDelete(section, "k" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  INIParser again;
  again.OpenFromString(*ini.ToString());
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(again.ReadValue("t" + std::to_string(t), "k" + std::to_string(i), -1),
                i % 50 == 0 ? -1 : i);
    }
  }
}

// Stores on several threads share the process's lock on a file: none waits for another (one
// that did would fail after the short bound), and the file is free for another process once
// every store let go.
TEST(IniThreads, StoresOnSeveralThreadsShareTheProcessLock) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  const fs::path dir =
      fs::temp_directory_path() / ("creel_ini_threads_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string files[] = {(dir / "FishRecord.ini").string(), (dir / "InitInfo.ini").string()};
  INIParserTestAccess::SetLockWait(2s);

  INIParser held;  // open on the first file for the whole run
  held.Open(files[0]);
  std::mutex errorsLock;
  std::vector<std::string> errors;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const std::string& file = files[t % 3 == 2 ? 1 : 0];
      try {
        for (int i = 0; i < 40; ++i) {
          // A save that another thread's save overtook is refused (busy); read again and retry.
          for (int attempt = 0;; ++attempt) {
            INIParser ini;
            ini.Open(file);
            const int count = ini.ReadValue("rawdata", "count", 0);
            ini.WriteValue("thread" + std::to_string(t), "n", i);
            ini.WriteValue("rawdata", "count", count + 1);
            try {
              ini.Close();
              break;
            } catch (const IniFileBusy&) {
              if (attempt == 10000) throw;
            }
          }
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(errorsLock);
        errors.emplace_back(e.what());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  held.Close();
  EXPECT_TRUE(errors.empty()) << errors.front();
  // No save was lost: four threads counted 40 each on the first file, two on the second.
  for (int f = 0; f < 2; ++f) {
    INIParser ini;
    ini.Open(files[f]);
    EXPECT_EQ(ini.ReadValue("rawdata", "count", 0), f == 0 ? 160 : 80) << files[f];
    ini.Close();
  }
  for (const auto& file : files) {
    EXPECT_EQ(ini_test::RunHelper({"save", file, "100"}, 60s), "done") << file;
  }
  INIParserTestAccess::SetLockWait(INIParserTestAccess::kDefaultLockWait);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Readers on several threads open the same file again and again while one thread saves to it:
// they share the cached table of an unchanged file (and one reader's first look at a large
// section copies it), and each sees a whole document, the count and its newest record agreeing.
TEST(IniThreads, ReadersShareTheCachedTableWhileAWriterSaves) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("creel_ini_cached_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "FishRecord.ini").string();
  {
    INIParser ini;
    ini.Open(file);
    for (int i = 0; i < 40; ++i) ini.WriteValue("big", "key" + std::to_string(i), i);
    for (int i = 1; i <= 200; ++i) ini.WriteValue("record" + std::to_string(i), "Name", i);
    ini.WriteValue("rawdata", "count", 200);
    ini.Close();
  }
  std::mutex errorsLock;
  std::vector<std::string> errors;
  auto fail = [&](const std::string& what) {
    std::lock_guard lock(errorsLock);
    errors.push_back(what);
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    try {
      for (int i = 0; i < 20; ++i) {
        INIParser ini;
        ini.Open(file);
        const int count = ini.ReadValue("rawdata", "count", 0) + 1;
        ini.WriteValue("record" + std::to_string(count), "Name", count);
        ini.WriteValue("rawdata", "count", count);
        ini.Close();
      }
    } catch (const std::exception& e) {
      fail(e.what());
    }
  });
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < 40; ++i) {
          INIParser ini;
          ini.Open(file);
          const int count = ini.ReadValue("rawdata", "count", 0);
          if (ini.ReadValue("record" + std::to_string(count), "Name", 0) != count) {
            fail("record " + std::to_string(count) + " missing");
          }
          if (t % 2 == 0 && ini.ReadValue("big", "key39", 0) != 39) fail("big section");
          std::size_t names = 0;
          ini.ForEachSectionName([&](std::string_view) { ++names; });
          if (names != static_cast<std::size_t>(count) + 2) fail("section names");
          ini.Close();
        }
      } catch (const std::exception& e) {
        fail(e.what());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(errors.empty()) << errors.front();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace creel
