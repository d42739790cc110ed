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

#include "storage/ini/ini_parser.h"
#include "tests/storage/ini/ini_helper_process.h"
#include "tests/storage/ini/ini_test_access.h"
#include "tests/support/temp_dir.h"

namespace creel {
namespace {

// The store's lock is re-entrant for its holder (a read from inside a walk over the sections)
// and keeps other threads out until the walk is done.
TEST(IniThreads, AReadInsideAWalkReentersWhileAnotherThreadWaits) {
  INIParser ini;
  ini.OpenFromString("[a]\nn=1\n[b]\nn=2\n");
  std::atomic<bool> written{false};
  std::thread writer;
  std::vector<bool> writtenDuringWalk;
  ini.ForEachSectionName([&](std::string_view name) {
    if (!writer.joinable()) {
      writer = std::thread([&] {
        ini.WriteValue("c", "n", 3);
        written = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(ini.ReadValue(name, "n", 0), name == "a" ? 1 : 2);
    writtenDuringWalk.push_back(written);
  });
  writer.join();
  EXPECT_EQ(writtenDuringWalk, (std::vector<bool>{false, false}));
  EXPECT_TRUE(written);
  EXPECT_EQ(ini.ReadValue("c", "n", 0), 3);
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
  const testing::TempDir temp("creel-ini-threads");
  const fs::path dir = temp.Path();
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
}

// Readers on several threads open the same file again and again while one thread saves to it:
// they share the cached table of an unchanged file (and one reader's first look at a large
// section copies it), and each sees a whole document, the count and its newest record agreeing.
TEST(IniThreads, ReadersShareTheCachedTableWhileAWriterSaves) {
  namespace fs = std::filesystem;
  const testing::TempDir temp("creel-ini-cached");
  const fs::path dir = temp.Path();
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
}

}  // namespace
}  // namespace creel
