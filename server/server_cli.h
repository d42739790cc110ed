// The command line of creel-feedbackd: parsing, the default database path, the usage text and
// the lines that `list` prints. Plain functions without state, safe on any thread.
//
//   creel-feedbackd [--listen ADDRESS:PORT] [--db PATH|URI] [--reuse-port] [limits]   serve
//   creel-feedbackd list [--db PATH|URI]                   print the stored feedback
//   creel-feedbackd --help | --version
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/feedback_store.h"

namespace creel::server {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ListenAddress {
  std::string address;  // without brackets
  std::uint16_t port = 0;
};

struct CommandLine {
  enum class Action { Serve, List, Help, Version };
  Action action = Action::Serve;
  ListenAddress listen{"127.0.0.1", 7790};
  // An SQLite file path or a PostgreSQL URI; absent: DefaultDatabasePath().
  std::optional<std::string> databasePath;
  bool reusePort = false;
  // Absent: the server's defaults.
  std::optional<std::size_t> maxConnections;
  std::optional<std::size_t> maxConnectionsPerPeer;
  std::optional<std::size_t> maxConnectionBytes;
  std::optional<std::size_t> maxPeerBytes;
  std::optional<std::size_t> maxTotalBytes;
};

// Parses the arguments after the program name; throws UsageError on anything it does not know.
[[nodiscard]] CommandLine ParseCommandLine(std::span<const std::string_view> args);
// "127.0.0.1:7790", "[::1]:7790"; throws UsageError.
[[nodiscard]] ListenAddress ParseListenAddress(std::string_view text);
// A count above 0 ("32"), or with `bytes` a size with an optional K, M or G suffix (powers of
// 1,024: "20M"); throws UsageError naming `option`.
[[nodiscard]] std::size_t ParseCount(std::string_view option, std::string_view text,
                                     bool bytes = false);
// Looks up an environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
// The first of: $STATE_DIRECTORY/feedback.db (systemd's StateDirectory=; its first entry when
// there are several, colon-separated), $XDG_DATA_HOME/creel-feedbackd/feedback.db, and
// $HOME/.local/share/creel-feedbackd/feedback.db. Only absolute folders count; when none is
// set, UsageError.
[[nodiscard]] std::string DefaultDatabasePath(const EnvironmentLookup& environment);
// The same from the process's environment.
[[nodiscard]] std::string DefaultDatabasePath();
// "creel-feedbackd 0.1.0".
[[nodiscard]] std::string VersionText();
[[nodiscard]] std::string UsageText();
// One `list` line: time, sender and text separated by tabs. Control characters of the text
// (line breaks, tabs, terminal escapes) are shown as escapes such as \n or \x1b, and a backslash
// as \\, so each row is one line and a sender's text cannot drive the operator's terminal.
[[nodiscard]] std::string FormatFeedbackLine(const FeedbackRecord& record);

}  // namespace creel::server
