// creel-feedbackd: receives the Creel app's feedback messages and stores them (see --help).
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "server/feedback_server.h"
#include "server/feedback_store.h"
#include "server/server_cli.h"

namespace {

int ListFeedback(const std::string& location) {
  using creel::server::FeedbackStore;
  const auto store = creel::server::OpenFeedbackStore(location, FeedbackStore::OpenMode::MustExist);
  for (const auto& record : store->List()) {
    const std::string line = creel::server::FormatFeedbackLine(record) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

// Room for connections: each is a descriptor, and many systems start a process with a soft
// limit of 1,024 descriptors in all. The server's default connection limit follows the result.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// A failure that ends the program: one line, as an error to the journal when it is there.
void Fatal(const std::string& what) {
  const std::string text = creel::server::StderrIsJournal()
                               ? creel::server::FormatLogLine(creel::server::LogLevel::Error,
                                                              "creel-feedbackd: " + what, true)
                               : "creel-feedbackd: " + what + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace creel::server;
  // A file-size limit makes the write that crosses it fail (and so the commit, which answers
  // nobody) instead of killing the server.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  CommandLine line;
  std::string databasePath;
  try {
    line = ParseCommandLine(args);
    if (line.action == CommandLine::Action::Help) {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    if (line.action == CommandLine::Action::Version) {
      std::puts(VersionText().c_str());
      return 0;
    }
    databasePath = line.databasePath ? *line.databasePath : DefaultDatabasePath();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "creel-feedbackd: %s\n\n%s", e.what(), UsageText().c_str());
    return 2;
  }
  try {
    if (line.action == CommandLine::Action::List) return ListFeedback(databasePath);
    ServerOptions options;
    options.address = line.listen.address;
    options.port = line.listen.port;
    options.databasePath = databasePath;
    options.reusePort = line.reusePort;
    options.stopOnSignals = true;
    if (line.maxConnections) options.maxConnections = *line.maxConnections;
    if (line.maxConnectionsPerPeer) options.maxConnectionsPerPeer = *line.maxConnectionsPerPeer;
    if (line.maxConnectionBytes) options.maxConnectionBytes = *line.maxConnectionBytes;
    if (line.maxPeerBytes) options.maxPeerBytes = *line.maxPeerBytes;
    if (line.maxTotalBytes) options.maxTotalBytes = *line.maxTotalBytes;
    RaiseDescriptorLimit();
    FeedbackServer server(options, StderrLogSink());
    server.Run();
    return 0;
  } catch (const std::exception& e) {
    Fatal(e.what());
    return 1;
  }
}
