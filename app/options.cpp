/*
 * Turns the arguments into one OptionOutcome in a single pass from left to right. The first
 * argument that is not understood returns a usage error at once, while help and version are only
 * noted and answered after the last argument. So a mistake anywhere outranks both: --help --foo is
 * an error with exit code 2.
 */
#include "app/options.h"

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
    // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would pass
    // for control characters; as unsigned they are 0x80 or more and stay as they are.
    const auto u = static_cast<unsigned char>(c);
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

std::string VersionText() { return "creel " CREEL_VERSION "\n"; }

OptionOutcome ParseOptions(std::span<const std::string_view> args) {
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (const std::string_view arg : args) {
    // After the first -- every further argument falls through to the last branch, so -- --help is
    // an unexpected argument, and so is a second --.
    if (!optionsEnded && arg == "--") {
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
      // Short options are not split, so -hv ends here; a lone - is too short for this branch and
      // counts as an unexpected argument.
      return UsageError("unknown option " + Quoted(arg));
    } else {
      return UsageError("unexpected argument " + Quoted(arg) + "; creel takes no file names");
    }
  }
  // Every argument was understood: as a parser of Qt's would, --version wins over --help.
  if (version) return Exit(0, VersionText(), {});
  if (help) return Exit(0, HelpText(), {});
  return {};
}

}  // namespace creel::app
