// creel-feedbackd: receives the Creel app's feedback messages and stores them (see --help).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "server/feedback_server.h"
#include "server/feedback_store.h"
#include "server/server_cli.h"

namespace {

int ListFeedback(const std::string& path) {
  using creel::server::FeedbackStore;
  FeedbackStore store(path, FeedbackStore::OpenMode::MustExist);
  for (const auto& record : store.List()) {
    const std::string line = creel::server::FormatFeedbackLine(record) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

// Room for the connection limit: each connection is a descriptor, and many systems start a
// process with a soft limit of 1,024 descriptors in all.
void RaiseDescriptorLimit(std::size_t connections) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(connections) + 64;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace creel::server;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  CommandLine line;
  std::string databasePath;
  try {
    line = ParseCommandLine(args);
    if (line.action == CommandLine::Action::Help) {
      std::fputs(UsageText().c_str(), stdout);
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
    options.stopOnSignals = true;
    RaiseDescriptorLimit(options.maxConnections);
    FeedbackServer server(options, StderrLogSink());
    server.Run();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "creel-feedbackd: %s\n", e.what());
    return 1;
  }
}
