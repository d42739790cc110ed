/*
 * Turns the command line and the environment into checked settings, and stored rows into printable
 * lines. ParseCommandLine walks the arguments once and hands addresses and limits to
 * ParseListenAddress and ParseCount; bad input leaves as UsageError, which main prints with the
 * usage text before returning 2. main asks DefaultDatabasePath only when no --db was given.
 * Nothing here keeps state between calls.
 */
#include "server/server_cli.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace creel::server {

// Splits the text without resolving it: apart from the bracket rules, the host only has to be
// non-empty. "[::1]:7790" gives host "::1", without its brackets, and port 7790.
ListenAddress ParseListenAddress(std::string_view text) {
  const auto bad = [&](const std::string& why) {
    return UsageError("bad --listen value \"" + std::string(text) + "\": " + why +
                      " (expected ADDRESS:PORT)");
  };
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // The size test has to come before the index: in "[::1]" the bracket closes at 4 and the size
    // is 5, so text[5] is never read.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      throw bad("an IPv6 address goes in brackets, followed by :PORT");
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) throw bad("no port");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // The split is at the last colon, so a bare "::1" would otherwise pass as host ":" with port
    // 1. A colon left in the host shows that the brackets are missing.
    if (host.find(':') != std::string_view::npos) throw bad("an IPv6 address goes in brackets");
  }
  if (host.empty()) throw bad("no address");
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is not a digit and still reports success, so
  // "80x" is caught only by comparing `end`. The range is tested before the narrowing cast, which
  // would turn 65536 into 0. Port 0 is accepted.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
    throw bad("the port must be a number from 0 to 65535");
  return ListenAddress{std::string(host), static_cast<std::uint16_t>(value)};
}

// Reads a count above 0. Only with `bytes` may one suffix letter follow: "512K" becomes 512 with
// shift 10, which is 524288. For a plain count the K stays among the digits and the value is
// refused.
std::size_t ParseCount(std::string_view option, std::string_view text, bool bytes) {
  const auto bad = [&] {
    return UsageError(
        "bad " + std::string(option) + " value \"" + std::string(text) + "\": expected " +
        (bytes ? "a size above 0 such as 65536, 512K, 20M or 1G" : "a number above 0"));
  };
  std::size_t shift = 0;
  std::string_view digits = text;
  if (bytes && !digits.empty()) {
    switch (digits.back()) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        break;
    }
    // A lone "K" leaves `digits` empty here, which the check after the conversion refuses.
    if (shift != 0) digits.remove_suffix(1);
  }
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value == 0)
    throw bad();
  // Tested before shifting, because an unsigned shift drops high bits silently: with a 64-bit
  // size_t, "17179869184G" is 2^34 shifted by 30 and would come out as 0.
  if (shift != 0 && value > (SIZE_MAX >> shift)) throw bad();
  return value << shift;
}

// Options and "list" may come in any order, and a repeated option replaces its earlier value.
// --help and --version return at once, so arguments after them are not looked at, while a bad one
// before them still throws.
CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  bool listenGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Accepts both "--db=x" and "--db x". The second form advances `i`, so the loop does not meet
    // the value again as an argument; call it once per option for that reason. "--db=" yields an
    // empty value, which each caller has to deal with.
    const auto valueOf = [&](std::string_view option) -> std::string_view {
      const std::string prefix = std::string(option) + "=";
      if (arg.substr(0, prefix.size()) == prefix) return arg.substr(prefix.size());
      if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (arg == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    if (arg == "--listen" || arg.starts_with("--listen=")) {
      line.listen = ParseListenAddress(valueOf("--listen"));
      // main reads line.listen whether or not the option was given, so this flag is what tells an
      // explicit --listen from the default when "list" is checked below.
      listenGiven = true;
    } else if (arg == "--db" || arg.starts_with("--db=")) {
      const std::string_view path = valueOf("--db");
      // An empty path would still count as given, and main would then use it in place of the
      // default.
      if (path.empty()) throw UsageError("--db needs a path or a PostgreSQL URI");
      line.databasePath = std::string(path);
    } else if (arg == "--reuse-port") {
      line.reusePort = true;
    } else if (arg == "--max-connections" || arg.starts_with("--max-connections=")) {
      line.maxConnections = ParseCount("--max-connections", valueOf("--max-connections"));
    } else if (arg == "--max-connections-per-peer" ||
               arg.starts_with("--max-connections-per-peer=")) {
      line.maxConnectionsPerPeer =
          ParseCount("--max-connections-per-peer", valueOf("--max-connections-per-peer"));
    } else if (arg == "--max-connection-bytes" || arg.starts_with("--max-connection-bytes=")) {
      line.maxConnectionBytes =
          ParseCount("--max-connection-bytes", valueOf("--max-connection-bytes"), true);
    } else if (arg == "--max-peer-bytes" || arg.starts_with("--max-peer-bytes=")) {
      line.maxPeerBytes = ParseCount("--max-peer-bytes", valueOf("--max-peer-bytes"), true);
    } else if (arg == "--max-total-bytes" || arg.starts_with("--max-total-bytes=")) {
      line.maxTotalBytes = ParseCount("--max-total-bytes", valueOf("--max-total-bytes"), true);
    } else if (arg == "list") {
      line.action = CommandLine::Action::List;
    } else {
      throw UsageError("unknown argument \"" + std::string(arg) + "\"");
    }
  }
  // Conflicts are checked after the loop because "list" may stand before or after the options it
  // excludes.
  if (line.action == CommandLine::Action::List && listenGiven)
    throw UsageError("list takes no --listen");
  if (line.action == CommandLine::Action::List && line.reusePort)
    throw UsageError("list takes no --reuse-port");
  if (line.action == CommandLine::Action::List &&
      (line.maxConnections || line.maxConnectionsPerPeer || line.maxConnectionBytes ||
       line.maxPeerBytes || line.maxTotalBytes))
    throw UsageError("list takes no limits");
  return line;
}

// Tries the variables in order of preference and only builds a path; no folder or file is touched.
// The lookup is a parameter, so a caller can supply an environment other than the process's own.
std::string DefaultDatabasePath(const EnvironmentLookup& environment) {
  const auto absolute = [&](const char* name) -> std::optional<std::string> {
    const char* value = environment(name);
    // Unset, empty and relative values are treated alike: the next variable is tried. An empty
    // string is covered because its first character is the terminating NUL.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
  };
  if (auto state = absolute("STATE_DIRECTORY")) {
    // systemd separates several state directories with colons, and the first is used:
    // "/var/lib/a:/var/lib/b" becomes "/var/lib/a". Without a colon, find returns npos, on which
    // erase would throw; min lowers it to the size, where erase removes nothing.
    state->erase(std::min(state->find(':'), state->size()));
    return *state + "/feedback.db";
  }
  if (const auto data = absolute("XDG_DATA_HOME")) return *data + "/creel-feedbackd/feedback.db";
  if (const auto home = absolute("HOME"))
    return *home + "/.local/share/creel-feedbackd/feedback.db";
  throw UsageError(
      "neither STATE_DIRECTORY, XDG_DATA_HOME nor HOME is set to a folder; give the database with "
      "--db PATH");
}

std::string DefaultDatabasePath() {
  return DefaultDatabasePath([](const char* name) { return std::getenv(name); });
}

std::string VersionText() { return std::string("creel-feedbackd ") + CREEL_VERSION; }

// main sends this to standard output for --help and to standard error after a UsageError. The
// defaults are spelled out in the text, so a change to one has to be repeated here.
std::string UsageText() {
  return "Usage:\n"
         "  creel-feedbackd [--listen ADDRESS:PORT] [--db PATH|URI] [--reuse-port] [LIMITS]\n"
         "      Receive feedback from the Creel app and store it.\n"
         "      --listen      address and port to listen on\n"
         "                    (default 127.0.0.1:7790; IPv6 as [::1]:7790)\n"
         "      --db PATH     an SQLite feedback database file, created when missing\n"
         "                    (default $STATE_DIRECTORY/feedback.db when systemd sets it,\n"
         "                    else $XDG_DATA_HOME/creel-feedbackd/feedback.db,\n"
         "                    else ~/.local/share/creel-feedbackd/feedback.db)\n"
         "      --db URI      a PostgreSQL database that several servers may share:\n"
         "                    postgresql://USER@HOST/DBNAME or "
         "postgresql:///DBNAME?host=/run/postgresql\n"
         "                    (libpq's syntax; keep passwords in ~/.pgpass or PGPASSFILE, not\n"
         "                    on the command line); the table is created when missing\n"
         "      --reuse-port  share the port with other servers started with it (SO_REUSEPORT)\n"
         "    LIMITS (sizes take K, M or G, powers of 1,024):\n"
         "      --max-connections N           open connections in all (default: what the\n"
         "                                    descriptor limit allows, less 64)\n"
         "      --max-connections-per-peer N  open connections from one address (default 32);\n"
         "                                    at either limit a new connection takes the\n"
         "                                    place of the one quiet the longest\n"
         "      --max-connection-bytes SIZE   bytes one connection may hold in frames being\n"
         "                                    read and messages waiting for the disk\n"
         "                                    (default 20M)\n"
         "      --max-peer-bytes SIZE         the same for all connections from one address\n"
         "                                    (default 64M)\n"
         "      --max-total-bytes SIZE        the same for all connections (default 256M)\n"
         "      Budgets below one largest frame (10M and a little) are raised to it. A\n"
         "      connection over a budget waits; one that holds nothing is kept however long\n"
         "      it is quiet.\n"
         "      A message is answered only once it is stored; when the database fails or\n"
         "      is away, the connections of the messages it did not store are closed, and\n"
         "      the server reconnects to PostgreSQL for later ones (every 0.1 to 5 s).\n"
         "      Stops cleanly on SIGINT and SIGTERM. Logs to standard error (the journal\n"
         "      under systemd), connection events a few per second at most; the rest are\n"
         "      counted.\n"
         "  creel-feedbackd list [--db PATH|URI]\n"
         "      Print the stored feedback, oldest first: time (UTC), sender, text,\n"
         "      separated by tabs.\n"
         "  creel-feedbackd --help\n"
         "      Show this text.\n"
         "  creel-feedbackd --version\n"
         "      Show the version.\n"
         "Exit status: 0 stopped cleanly, 1 the database or the address cannot be used,\n"
         "2 a bad command line.\n";
}

// Gives one line without its newline, which the caller adds. Only the text is escaped, so a tab or
// line break inside a message cannot be taken for the end of a field or record.
std::string FormatFeedbackLine(const FeedbackRecord& record) {
  std::string line = record.receivedAt + "\t" + record.sender + "\t";
  for (const char c : record.text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the `< 0x20` test
    // below; the unsigned copy prevents that.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      // Doubling the backslash keeps the output unambiguous: a typed backslash and n print as \\n,
      // a real line break as \n.
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      default:
        // The other control bytes become hex, so an ESC prints as \x1b instead of reaching the
        // terminal. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
        if (u < 0x20 || u == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
          line += escaped;
        } else {
          line += c;
        }
    }
  }
  return line;
}

}  // namespace creel::server
