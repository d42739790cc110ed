/*
 * Walks the arguments once, noting help and version requests in flags, and leaves at the first
 * argument it cannot accept with a usage error. Only after the whole list has passed do the flags
 * choose a text, so "--help --bogus" reports the unknown option with code 2 and prints no help.
 * The environment is read only when help is to be shown, and HelpInChinese takes the values as
 * parameters, so it depends on nothing else.
 */
#include "app/options.h"

#include <cstdlib>
#include <utility>

#ifndef CREEL_VERSION
#error "CREEL_VERSION comes from project() in the top CMakeLists.txt"
#endif

namespace creel::app {
namespace {

OptionOutcome Exit(int code, std::string out, std::string err) {
  OptionOutcome outcome;
  outcome.action = OptionOutcome::Action::kExit;
  outcome.exitCode = code;
  outcome.out = std::move(out);
  outcome.err = std::move(err);
  return outcome;
}

OptionOutcome UsageError(std::string message) {
  return Exit(kUsageExitCode, {}, "creel: " + message + " (creel --help lists the options)\n");
}

// Shows an argument in an error line without letting control characters through.
std::string Quoted(std::string_view argument) {
  std::string shown = "'";
  for (const char c : argument) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable, while a tab (0x09) becomes
    // '?'. Without the unsigned cast, a signed char would make those bytes negative and turn them
    // into '?' too.
    shown += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return shown + "'";
}

}  // namespace

std::string HelpText() {
  return "Usage: creel [options]\n"
         "Creel: a personal fishing catch log in a phone-sized window.\n"
         "\n"
         "Options:\n"
         "  -h, --help     Displays help on commandline options.\n"
         "  -v, --version  Displays version information.\n"
         "\n"
         "Catches are kept in $XDG_DATA_HOME/creel (by default ~/.local/share/creel).\n"
         "One creel runs per user: a second start brings its window to the front.\n";
}

std::string HelpTextChinese() {
  return "用法：creel [选项]\n"
         "渔获日志（Creel）：手机大小窗口中的个人渔获记录。\n"
         "\n"
         "选项：\n"
         "  -h, --help     显示命令行选项的帮助。\n"
         "  -v, --version  显示版本信息。\n"
         "\n"
         "渔获保存在 $XDG_DATA_HOME/creel（默认为 ~/.local/share/creel）。\n"
         "每个用户只运行一个 creel：再次启动会把它的窗口带到最前面。\n";
}

bool HelpInChinese(const char* language, const char* lcAll, const char* lcMessages,
                   const char* lang) {
  const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
  // An empty variable counts as unset: LC_ALL="" with LANG=zh_CN.UTF-8 gives zh_CN.UTF-8.
  const char* locale = set(lcAll) ? lcAll : set(lcMessages) ? lcMessages : set(lang) ? lang : "";
  const std::string_view name(locale);
  // Must come before LANGUAGE is looked at: with LANG=C.UTF-8, even LANGUAGE=zh_CN gives English.
  if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) return false;
  std::string_view first = name;
  // "en:zh_CN" yields "en"; without a colon find() returns npos and substr() keeps the whole
  // value.
  if (set(language))
    first = std::string_view(language).substr(0, std::string_view(language).find(':'));
  return first.starts_with("zh");
}

std::string VersionText() { return "creel " CREEL_VERSION "\n"; }

OptionOutcome ParseOptions(std::span<const std::string_view> args) {
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (const std::string_view arg : args) {
    if (!optionsEnded && arg == "--") {
      // From here on everything is an unexpected argument, "--help" or a second "--" included; a
      // lone "--" still opens the window.
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "-h" || arg == "--help" || arg == "-?")) {
      help = true;
    } else if (!optionsEnded && (arg == "-v" || arg == "--version")) {
      version = true;
    } else if (!optionsEnded && arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      const std::string_view name = arg.substr(0, arg.find('='));
      if (name == "--help" || name == "--version") {
        return UsageError("option " + Quoted(name) + " takes no value");
      }
      return UsageError("unknown option " + Quoted(name));
    } else if (!optionsEnded && arg.size() > 1 && arg.starts_with('-')) {
      // Grouped short options such as "-hv" end here; a single "-" falls to the branch below.
      return UsageError("unknown option " + Quoted(arg));
    } else {
      return UsageError("unexpected argument " + Quoted(arg) + "; creel takes no file names");
    }
  }
  // Every argument was understood: as a parser of Qt's would, --version wins over --help.
  if (version) return Exit(0, VersionText(), {});
  if (help) {
    const bool chinese = HelpInChinese(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                       std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return Exit(0, chinese ? HelpTextChinese() : HelpText(), {});
  }
  // The default outcome is kRun.
  return {};
}

}  // namespace creel::app
