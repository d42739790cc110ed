// The creel program's command line: a table of argument lists and what each must do, and the real
// program answering --version and a wrong argument with no display at all.
#include "app/options.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace creel::app {
namespace {

using Action = OptionOutcome::Action;

struct Case {
  std::vector<std::string_view> args;
  Action action;
  int exitCode;
  std::string_view outStarts;  // what standard output starts with ("" : nothing written)
  std::string_view errHas;     // a part of the error line ("" : nothing written)
};

class ParseOptionsTest : public testing::TestWithParam<Case> {};

TEST_P(ParseOptionsTest, DoesWhatTheArgumentsAsk) {
  const Case& c = GetParam();
  const OptionOutcome outcome = ParseOptions(c.args);
  EXPECT_EQ(outcome.action, c.action);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  if (c.outStarts.empty()) {
    EXPECT_EQ(outcome.out, "");
  } else {
    EXPECT_TRUE(outcome.out.starts_with(c.outStarts)) << outcome.out;
  }
  if (c.errHas.empty()) {
    EXPECT_EQ(outcome.err, "");
  } else {
    EXPECT_NE(outcome.err.find(c.errHas), std::string::npos) << outcome.err;
    // One line, naming the program and where the options are listed.
    EXPECT_TRUE(outcome.err.starts_with("creel: ")) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find("creel --help"), std::string::npos) << outcome.err;
  }
}

const std::string kVersion = "creel " CREEL_VERSION "\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ParseOptionsTest,
    testing::Values(
        Case{{}, Action::kRun, 0, "", ""}, Case{{"--"}, Action::kRun, 0, "", ""},
        Case{{"--version"}, Action::kExit, 0, kVersion, ""},
        Case{{"-v"}, Action::kExit, 0, kVersion, ""},
        Case{{"--help"}, Action::kExit, 0, "Usage: creel [options]\n", ""},
        Case{{"-h"}, Action::kExit, 0, "Usage: creel [options]\n", ""},
        Case{{"-?"}, Action::kExit, 0, "Usage: creel [options]\n", ""},
        Case{{"--help", "--version"}, Action::kExit, 0, kVersion, ""},
        Case{{"--version", "--version"}, Action::kExit, 0, kVersion, ""},
        // A wrong argument anywhere is an error, even beside --help or --version.
        Case{{"--version", "--bogus"}, Action::kExit, 2, "", "unknown option '--bogus'"},
        Case{{"--bogus", "--help"}, Action::kExit, 2, "", "unknown option '--bogus'"},
        Case{{"-x"}, Action::kExit, 2, "", "unknown option '-x'"},
        Case{{"-vh"}, Action::kExit, 2, "", "unknown option '-vh'"},
        Case{{"--versio"}, Action::kExit, 2, "", "unknown option '--versio'"},
        Case{{"--version=1"}, Action::kExit, 2, "", "'--version' takes no value"},
        Case{{"--help="}, Action::kExit, 2, "", "'--help' takes no value"},
        Case{{"--db=x.db"}, Action::kExit, 2, "", "unknown option '--db'"},
        // Qt's own options are not taken (the environment chooses the platform and style).
        Case{{"-platform", "offscreen"}, Action::kExit, 2, "", "unknown option '-platform'"},
        Case{{"-style=fusion"}, Action::kExit, 2, "", "unknown option '-style=fusion'"},
        Case{{"catches.ini"}, Action::kExit, 2, "", "unexpected argument 'catches.ini'"},
        Case{{"-"}, Action::kExit, 2, "", "unexpected argument '-'"},
        Case{{""}, Action::kExit, 2, "", "unexpected argument ''"},
        Case{{"--", "--version"}, Action::kExit, 2, "", "unexpected argument '--version'"},
        // A control character in an argument does not reach the terminal.
        Case{{"--\x1b[2J"}, Action::kExit, 2, "", "unknown option '--?[2J'"}));

TEST(HelpText, ListsEveryOptionTheParserTakes) {
  const std::string help = HelpText();
  for (const std::string_view option : {"-h, --help", "-v, --version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(help.ends_with('\n'));
}

TEST(HelpText, ChineseListsTheSameOptions) {
  const std::string help = HelpTextChinese();
  for (const std::string_view option : {"-h, --help", "-v, --version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(help.ends_with('\n'));
}

TEST(HelpInChinese, FollowsTheLocaleForMessages) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool chinese;
  };
  for (const Case& c : {
           Case{nullptr, nullptr, nullptr, "zh_CN.UTF-8", true},
           Case{nullptr, nullptr, nullptr, "en_US.UTF-8", false},
           Case{nullptr, nullptr, nullptr, "C.UTF-8", false},
           Case{nullptr, nullptr, nullptr, nullptr, false},
           Case{"zh_CN:en", nullptr, nullptr, "C", false},  // LANGUAGE is not read under C
           Case{"zh_TW:en", nullptr, nullptr, "de_DE.UTF-8", true},
           Case{"en", nullptr, nullptr, "zh_CN.UTF-8", false},
           Case{nullptr, "en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},
           Case{nullptr, "", "zh_CN.UTF-8", "en_US.UTF-8", true},
       }) {
    EXPECT_EQ(HelpInChinese(c.language, c.lcAll, c.lcMessages, c.lang), c.chinese)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

#ifdef CREEL_BINARY
// Runs the real program with no display of any kind (or the environment `display` gives, for
// env); returns its exit code and what it wrote.
int RunWithoutDisplay(std::string_view args, std::string& output, std::string_view display = "") {
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                              std::string(display) + " '" + CREEL_BINARY + "' " +
                              std::string(args) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CreelProgram, AnswersVersionAndHelpWithoutADisplay) {
  std::string output;
  EXPECT_EQ(RunWithoutDisplay("--version", output), 0) << output;
  EXPECT_EQ(output, kVersion);
  output.clear();
  EXPECT_EQ(RunWithoutDisplay("--help", output), 0) << output;
  EXPECT_EQ(output, HelpText());
}

TEST(CreelProgram, WithoutAUsableDisplaySaysSoInOneLineAndExitsWithOne) {
  struct Case {
    const char* env;
    const char* says;
  };
  const Case cases[] = {
      {"", "(DISPLAY= WAYLAND_DISPLAY=)"},
      // An X display that nothing serves.
      {"DISPLAY=:7391", "(DISPLAY=:7391 WAYLAND_DISPLAY=)"},
      // A Wayland socket that does not exist, and no X display to fall back on.
      {"XDG_RUNTIME_DIR=/tmp WAYLAND_DISPLAY=creel-none XDG_SESSION_TYPE=wayland",
       "(DISPLAY= WAYLAND_DISPLAY=creel-none)"},
      {"QT_QPA_PLATFORM=xcb", "(DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=xcb)"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(RunWithoutDisplay("", output, c.env), 1) << c.env << ": " << output;
    EXPECT_EQ(output, std::string("creel: the display cannot be opened ") + c.says +
                          "; start Creel from a desktop session\n")
        << c.env;
  }
}

TEST(CreelProgram, RefusesAWrongArgumentWithoutADisplay) {
  std::string output;
  EXPECT_EQ(RunWithoutDisplay("--bogus", output), 2) << output;
  EXPECT_EQ(output, "creel: unknown option '--bogus' (creel --help lists the options)\n");
}
#endif

}  // namespace
}  // namespace creel::app
