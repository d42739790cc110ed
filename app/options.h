// The command line of the creel program: a pure function from the arguments to what the program
// does next, so that --help and --version are answered before anything opens a display.
// Qt's own command-line options (-platform, -style, ...) are not taken: main() hands Qt only the
// program name, and the environment (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE, ...) chooses instead.
// Holds no state; callable from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace creel::app {

// What the command line asks for. kRun: open the window; kExit: write `out` to standard output
// and `err` to standard error, then leave with `exitCode`, without a window.
struct OptionOutcome {
  enum class Action { kRun, kExit };
  Action action = Action::kRun;
  int exitCode = 0;
  std::string out;
  std::string err;
};

// The exit code of a command line the program does not understand.
inline constexpr int kUsageExitCode = 2;

// `args` are the arguments after the program name. --help answers in Chinese when the
// environment's language for messages is Chinese (HelpInChinese), in English otherwise.
[[nodiscard]] OptionOutcome ParseOptions(std::span<const std::string_view> args);

// The texts of --help (English, Chinese) and --version, each ending in a line break.
[[nodiscard]] std::string HelpText();
[[nodiscard]] std::string HelpTextChinese();
[[nodiscard]] std::string VersionText();

// Whether messages are to be Chinese for these values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG
// (null: unset), as the C library reads them: the first set of LC_ALL, LC_MESSAGES and LANG is
// the locale; under C or POSIX (or none) English, else LANGUAGE's first language when set, else
// the locale's; Chinese for zh*.
[[nodiscard]] bool HelpInChinese(const char* language, const char* lcAll, const char* lcMessages,
                                 const char* lang);

}  // namespace creel::app
