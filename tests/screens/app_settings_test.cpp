// The settings document and the server address setting: which typed addresses are taken (and as
// what), which are refused and why, and what reading and writing Settings.ini does to the file.
#include "screens/app_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "screen_fixture.h"

namespace creel {
namespace {

using testing::ReadFile;
using testing::WriteFile;

TEST(ServerSettingTest, TypedAddressesAreTakenOrRefusedWithAReason) {
  // These texts are compared in full, so a change of wording in the setting has to be made here as
  // well.
  constexpr const char* kPort = "端口必须是 1 到 65535 之间的整数。";
  constexpr const char* kHost =
      "不是有效的 IPv4 地址或主机名（例如 192.168.1.10 或 fish.example.org:7790）。";
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
    const char* why;
  };
  // Blanks and tabs around the address are dropped. Ports 1 and 65535 are both taken, while 0 and
  // 70000 are refused. A sign or a trailing letter spoils the port, and digits and dots that form
  // no proper IPv4 address, such as "1.2.3", are not taken as a host name either.
  const Case cases[] = {
      {"192.0.2.10", "192.0.2.10:7790", ""},
      {"192.0.2.10:8000", "192.0.2.10:8000", ""},
      {"  10.0.0.1:1 \t", "10.0.0.1:1", ""},
      {"127.0.0.1:65535", "127.0.0.1:65535", ""},
      {"localhost", "localhost:7790", ""},
      {"fish.example.org:7791", "fish.example.org:7791", ""},
      {"a-b.c1", "a-b.c1:7790", ""},
      {"127.0.0.1:0", nullptr, kPort},
      {"127.0.0.1:70000", nullptr, kPort},
      {"127.0.0.1:", nullptr, kPort},
      {"127.0.0.1:-1", nullptr, kPort},
      {"127.0.0.1:+80", nullptr, kPort},
      {"127.0.0.1:80x", nullptr, kPort},
      {"256.0.0.1", nullptr, kHost},
      {"1.2.3", nullptr, kHost},
      {"127.0.0.01", nullptr, kHost},
      {"fish example", nullptr, kHost},
      {"-fish.org", nullptr, kHost},
      {"fish..org", nullptr, kHost},
      {"[::1]:7790", nullptr, kHost},
      {"::1", nullptr, kHost},
      {"http://fish.org", nullptr, kHost},
      {"鱼.org", nullptr, kHost},
      {"", nullptr, "请填写反馈服务器的地址。"},
  };
  for (const Case& c : cases) {
    // Starting from a leftover text shows that a taken address clears the reason, since its row
    // expects an empty one.
    std::string why = "stale";
    const std::optional<std::string> stored = ServerSetting::Normalize(c.typed, why);
    if (c.stored != nullptr) {
      EXPECT_EQ(stored, std::optional<std::string>(c.stored)) << c.typed;
    } else {
      EXPECT_EQ(stored, std::nullopt) << c.typed;
    }
    EXPECT_EQ(why, c.why) << c.typed;
  }
  std::string why;
  // A label of 64 letters is refused and one of 63 is taken. The 300 letters without a dot form
  // one label, so they are over that limit too.
  EXPECT_FALSE(ServerSetting::Normalize(std::string(64, 'a') + ".org", why)) << "label over 63";
  EXPECT_TRUE(ServerSetting::Normalize(std::string(63, 'a') + ".org", why));
  EXPECT_FALSE(ServerSetting::Normalize(std::string(300, 'a'), why));
}

class AppSettingsTest : public testing::ScreenTest {};

TEST_F(AppSettingsTest, AValueIsWrittenBesideWhatTheFileHoldsAndReadBack) {
  std::filesystem::create_directories(SaveDir());
  const AppSettings settings(SaveDir().string());
  // The starting value is one the read must not leave behind, so finding None proves that ReadText
  // sets it. A missing file counts as no value, not as a problem.
  AppSettings::ReadProblem problem = AppSettings::ReadProblem::TooLarge;
  EXPECT_EQ(settings.ReadText("server", "address", problem), std::nullopt);
  EXPECT_EQ(problem, AppSettings::ReadProblem::None);
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "Settings.ini")) << "reading creates nothing";

  // The comment line and the foreign section must survive the write byte for byte; the new section
  // follows them after one blank line.
  WriteFile(SaveDir() / "Settings.ini", "; mine\n[ui]\nlanguage=zh\n");
  settings.WriteText("server", "address", std::string("10.0.0.1:7790"));
  EXPECT_EQ(ReadFile(SaveDir() / "Settings.ini"),
            "; mine\n[ui]\nlanguage=zh\n\n[server]\naddress=10.0.0.1:7790\n");
  EXPECT_EQ(settings.ReadText("server", "address", problem), "10.0.0.1:7790");
  EXPECT_EQ(settings.ReadText("ui", "language", problem), "zh");
  // Writing nullopt removes the key. Only the absence of "address" is checked, so an empty
  // [server] section may stay behind.
  settings.WriteText("server", "address", std::nullopt);
  EXPECT_EQ(settings.ReadText("server", "address", problem), std::nullopt);
  EXPECT_EQ(ReadFile(SaveDir() / "Settings.ini")->find("address"), std::string::npos);
}

// A FIFO in the file's place is neither read nor written, and neither waits on it.
TEST_F(AppSettingsTest, AFifoIsRefusedForReadingAndWritingWithoutAWait) {
  std::filesystem::create_directories(SaveDir());
  const std::filesystem::path file = SaveDir() / "Settings.ini";
  // Opening a FIFO in the ordinary blocking way waits until the other end is opened, which nobody
  // does here, so a plain open would hang the test.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const AppSettings settings(SaveDir().string());
  AppSettings::ReadProblem problem = AppSettings::ReadProblem::None;
  EXPECT_EQ(settings.ReadText("server", "address", problem), std::nullopt);
  EXPECT_EQ(problem, AppSettings::ReadProblem::NotRegular);
  EXPECT_THROW(settings.WriteText("server", "address", std::string("10.0.0.1:7790")),
               std::system_error);
  // The refused write must not have put a regular file in the FIFO's place either.
  EXPECT_TRUE(std::filesystem::is_fifo(file));
}

// Text that is no INI document, or holds no usable address, gives no address and no problem.
TEST_F(AppSettingsTest, HostileTextGivesNoAddress) {
  std::filesystem::create_directories(SaveDir());
  // The first text needs its explicit length: built from the bare literal, the string would end at
  // the first zero byte and be empty.
  for (const std::string& text :
       {std::string("\0\0[server\0]\naddress\0=1.2.3.4:5\n", 30), std::string(60000, '['),
        std::string("[server]\naddress=") + std::string(60000, 'a') + "\n",
        std::string("[server]\naddress==127.0.0.1:7790\n")}) {
    WriteFile(SaveDir() / "Settings.ini", text);
    // None afterwards also shows that texts of some 60,000 bytes are not refused as too large.
    AppSettings::ReadProblem problem = AppSettings::ReadProblem::TooLarge;
    const std::optional<std::string> stored =
        AppSettings(SaveDir().string()).ReadText("server", "address", problem);
    EXPECT_EQ(problem, AppSettings::ReadProblem::None);
    std::string why;
    // ReadText may give nothing, or a value that Normalize refuses; both count as no address. The
    // message reads *stored only on failure, when there is a value.
    EXPECT_FALSE(stored && ServerSetting::Normalize(*stored, why)) << *stored;
  }
}

}  // namespace
}  // namespace creel
