#include "server/server_cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace creel::server {
namespace {

CommandLine Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(ServerCli, DefaultsToServingOnLoopbackPort7790) {
  const CommandLine line = Parse({});
  EXPECT_EQ(line.action, CommandLine::Action::Serve);
  EXPECT_EQ(line.listen.address, "127.0.0.1");
  EXPECT_EQ(line.listen.port, 7790);
  EXPECT_FALSE(line.databasePath);
}

TEST(ServerCli, ReadsListenDbListAndHelp) {
  CommandLine line = Parse({"--listen", "0.0.0.0:9000", "--db", "/data/f.db"});
  EXPECT_EQ(line.listen.address, "0.0.0.0");
  EXPECT_EQ(line.listen.port, 9000);
  EXPECT_EQ(line.databasePath, "/data/f.db");

  line = Parse({"--listen=[::1]:0"});
  EXPECT_EQ(line.listen.address, "::1");
  EXPECT_EQ(line.listen.port, 0);

  line = Parse({"--db=x.db", "list"});
  EXPECT_EQ(line.action, CommandLine::Action::List);
  EXPECT_EQ(line.databasePath, "x.db");
  EXPECT_EQ(Parse({"list", "--db", "y.db"}).databasePath, "y.db");

  EXPECT_EQ(Parse({"--help"}).action, CommandLine::Action::Help);
  EXPECT_EQ(Parse({"list", "-h"}).action, CommandLine::Action::Help);
}

TEST(ServerCli, RefusesWhatItDoesNotKnow) {
  const std::vector<std::vector<std::string_view>> bad = {
      {"--listen"},           {"--listen", "127.0.0.1"},  {"--listen", "127.0.0.1:"},
      {"--listen", ":7790"},  {"--listen", "1.2.3.4:65536"}, {"--listen", "1.2.3.4:77x"},
      {"--listen", "::1:80"}, {"--listen", "[::1]80"},     {"--db"},
      {"--db="},              {"serve"},                   {"list", "--listen", "127.0.0.1:1"},
  };
  for (const auto& args : bad) {
    EXPECT_THROW((void)Parse(args), UsageError) << (args.empty() ? "" : args.back());
  }
}

TEST(ServerCli, DefaultDatabaseLivesUnderHome) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) GTEST_SKIP() << "HOME not set";
  EXPECT_EQ(DefaultDatabasePath(), std::string(home) + "/.local/share/creel-feedbackd/feedback.db");
}

TEST(ServerCli, ListLineKeepsOneRowPerLineAndNoTerminalControl) {
  FeedbackRecord record;
  record.receivedAt = "2026-05-01T08:30:00.123Z";
  record.sender = "127.0.0.1:50312";
  record.text = "大鱼\tline\nnext\x1b[2J\\end\x7f";
  EXPECT_EQ(FormatFeedbackLine(record),
            "2026-05-01T08:30:00.123Z\t127.0.0.1:50312\t大鱼\\tline\\nnext\\x1b[2J\\\\end\\x7f");
}

}  // namespace
}  // namespace creel::server
