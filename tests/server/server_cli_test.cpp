/*
 * Checks how the feedback server's program reads its command line, finds its default database, and
 * words its usage, version and list output. Arguments go through Parse to ParseCommandLine, which
 * gives back a filled CommandLine or throws UsageError. Options that were not given stay empty
 * there, so the defaults can be chosen later. The default path is tested with a made-up
 * environment passed in as a lookup function, so those cases do not depend on the machine; one
 * further test reads the real environment.
 */
#include "server/server_cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace creel::server {
namespace {

// Takes a vector so that tests can write braced lists. The vector is gone on return, but the views
// point at string literals, which live as long as the program.
CommandLine Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(ServerCli, DefaultsToServingOnLoopbackPort7790) {
  const CommandLine line = Parse({});
  EXPECT_EQ(line.action, CommandLine::Action::Serve);
  EXPECT_EQ(line.listen.address, "127.0.0.1");
  EXPECT_EQ(line.listen.port, 7790);
  // Empty means not given; the default path comes from DefaultDatabasePath instead.
  EXPECT_FALSE(line.databasePath);
}

TEST(ServerCli, ReadsListenDbListAndHelp) {
  CommandLine line = Parse({"--listen", "0.0.0.0:9000", "--db", "/data/f.db"});
  EXPECT_EQ(line.listen.address, "0.0.0.0");
  EXPECT_EQ(line.listen.port, 9000);
  EXPECT_EQ(line.databasePath, "/data/f.db");

  // The equals form works like two arguments, the brackets around an IPv6 address are removed, and
  // port 0 is accepted.
  line = Parse({"--listen=[::1]:0"});
  EXPECT_EQ(line.listen.address, "::1");
  EXPECT_EQ(line.listen.port, 0);

  line = Parse({"--db=x.db", "list"});
  EXPECT_EQ(line.action, CommandLine::Action::List);
  EXPECT_EQ(line.databasePath, "x.db");
  EXPECT_EQ(Parse({"list", "--db", "y.db"}).databasePath, "y.db");

  EXPECT_EQ(Parse({"--help"}).action, CommandLine::Action::Help);
  // Help wins over an action named before it.
  EXPECT_EQ(Parse({"list", "-h"}).action, CommandLine::Action::Help);
}

TEST(ServerCli, RefusesWhatItDoesNotKnow) {
  // Among these, 65536 is one above the highest port, and ::1:80 lacks the brackets that separate
  // address and port. 5K is refused because a count of connections takes no size suffix.
  // 99999999999999999G is about 10 to the power of 26 bytes, far beyond 64 bits. The list action
  // refuses options that concern serving.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--listen"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:"},
      {"--listen", ":7790"},
      {"--listen", "1.2.3.4:65536"},
      {"--listen", "1.2.3.4:77x"},
      {"--listen", "::1:80"},
      {"--listen", "[::1]80"},
      {"--db"},
      {"--db="},
      {"serve"},
      {"list", "--listen", "127.0.0.1:1"},
      {"--max-connections", "0"},
      {"--max-connections", "-1"},
      {"--max-connections", "12x"},
      {"--max-connections", "5K"},
      {"--max-total-bytes", "M"},
      {"--max-total-bytes", "20T"},
      {"--max-connection-bytes", "0M"},
      {"--max-total-bytes", "99999999999999999G"},
      {"--max-connections-per-peer"},
      {"list", "--max-total-bytes", "1G"},
  };
  for (const auto& args : bad) {
    EXPECT_THROW((void)Parse(args), UsageError) << (args.empty() ? "" : args.back());
  }
}

TEST(ServerCli, ReadsLimitsWithSizeSuffixes) {
  const CommandLine line =
      Parse({"--max-connections", "5000", "--max-connections-per-peer=8", "--max-connection-bytes",
             "20M", "--max-peer-bytes=48m", "--max-total-bytes=1G"});
  EXPECT_EQ(line.maxConnections, 5000u);
  EXPECT_EQ(line.maxConnectionsPerPeer, 8u);
  // Suffixes are powers of 1024 in either case: 20M is 20,971,520 bytes, and 48m below is read the
  // same way.
  EXPECT_EQ(line.maxConnectionBytes, std::size_t{20} << 20);
  EXPECT_EQ(line.maxPeerBytes, std::size_t{48} << 20);
  EXPECT_EQ(line.maxTotalBytes, std::size_t{1} << 30);
  EXPECT_EQ(Parse({"--max-total-bytes", "512k"}).maxTotalBytes, 512u * 1024u);
  EXPECT_EQ(Parse({"--max-total-bytes", "65536"}).maxTotalBytes, 65536u);
  EXPECT_FALSE(Parse({}).maxTotalBytes) << "absent: the server's default";
  // Keeps the usage text in step with the parser: a limit missing from the help fails here.
  for (const char* option : {"--max-connections", "--max-connections-per-peer",
                             "--max-connection-bytes", "--max-peer-bytes", "--max-total-bytes"}) {
    EXPECT_NE(UsageText().find(option), std::string::npos) << option;
  }
}

TEST(ServerCli, ReadsVersionAndReusePort) {
  EXPECT_EQ(Parse({"--version"}).action, CommandLine::Action::Version);
  EXPECT_EQ(Parse({"--db", "x.db", "--version"}).action, CommandLine::Action::Version);
  EXPECT_TRUE(Parse({"--reuse-port"}).reusePort);
  EXPECT_FALSE(Parse({}).reusePort);
  EXPECT_THROW((void)Parse({"list", "--reuse-port"}), UsageError);
  // A PostgreSQL URI travels in the same field as a file path and is kept unchanged.
  EXPECT_EQ(Parse({"--db", "postgresql://creel@db.example/feedback"}).databasePath,
            "postgresql://creel@db.example/feedback");
  EXPECT_EQ(VersionText(), std::string("creel-feedbackd ") + CREEL_VERSION);
  for (const char* option :
       {"--version", "--reuse-port", "postgresql://", "STATE_DIRECTORY", "XDG_DATA_HOME"}) {
    EXPECT_NE(UsageText().find(option), std::string::npos) << option;
  }
}

TEST(ServerCli, DefaultDatabaseFollowsSystemdThenXdgThenHome) {
  // Null stands for a variable that is not set, "" for one that is set but empty; both have to
  // fall through to the next choice.
  struct Case {
    const char* state;
    const char* xdg;
    const char* home;
    const char* expected;  // null: UsageError
  };
  // STATE_DIRECTORY is used as it stands, and only its first folder when a colon separates
  // several; the other two get a creel-feedbackd folder added. A relative XDG_DATA_HOME is
  // ignored, so in the last case x is passed over, HOME is empty, and nothing is left but the
  // error.
  const Case cases[] = {
      {nullptr, nullptr, "/home/ann", "/home/ann/.local/share/creel-feedbackd/feedback.db"},
      {nullptr, "/data/x", "/home/ann", "/data/x/creel-feedbackd/feedback.db"},
      {nullptr, "relative/x", "/home/ann", "/home/ann/.local/share/creel-feedbackd/feedback.db"},
      {nullptr, "", "/home/ann", "/home/ann/.local/share/creel-feedbackd/feedback.db"},
      {"/var/lib/creel-feedbackd", "/data/x", "/home/ann", "/var/lib/creel-feedbackd/feedback.db"},
      {"/var/lib/a:/var/lib/b", nullptr, nullptr, "/var/lib/a/feedback.db"},
      {"", "/data/x", nullptr, "/data/x/creel-feedbackd/feedback.db"},
      {nullptr, nullptr, nullptr, nullptr},
      {nullptr, "x", "", nullptr},
  };
  for (const Case& c : cases) {
    // Answers from the current case only. It holds c by reference, so it must not outlive this
    // round of the loop.
    const EnvironmentLookup env = [&](const char* name) -> const char* {
      const std::string_view n = name;
      return n == "STATE_DIRECTORY" ? c.state
             : n == "XDG_DATA_HOME" ? c.xdg
             : n == "HOME"          ? c.home
                                    : nullptr;
    };
    const std::string label = std::string(c.state ? c.state : "-") + " " + (c.xdg ? c.xdg : "-") +
                              " " + (c.home ? c.home : "-");
    if (c.expected == nullptr) {
      EXPECT_THROW((void)DefaultDatabasePath(env), UsageError) << label;
    } else {
      EXPECT_EQ(DefaultDatabasePath(env), c.expected) << label;
    }
  }
}

TEST(ServerCli, DefaultDatabaseLivesUnderHome) {
  const char* home = std::getenv("HOME");
  // Either of the other two variables could take precedence over HOME and change the expected
  // path.
  if (home == nullptr || std::getenv("XDG_DATA_HOME") != nullptr ||
      std::getenv("STATE_DIRECTORY") != nullptr)
    GTEST_SKIP() << "HOME not set, or XDG_DATA_HOME or STATE_DIRECTORY set";
  EXPECT_EQ(DefaultDatabasePath(), std::string(home) + "/.local/share/creel-feedbackd/feedback.db");
}

TEST(ServerCli, ListLineKeepsOneRowPerLineAndNoTerminalControl) {
  FeedbackRecord record;
  record.receivedAt = "2026-05-01T08:30:00.123Z";
  record.sender = "127.0.0.1:50312";
  record.text = "大鱼\tline\nnext\x1b[2J\\end\x7f";
  // Tab and line break become \t and \n, other control characters \x and two hex digits, so ESC
  // cannot drive the terminal. A backslash is doubled, which keeps a typed \n distinct from a real
  // line break. The Chinese characters pass unchanged.
  EXPECT_EQ(FormatFeedbackLine(record),
            "2026-05-01T08:30:00.123Z\t127.0.0.1:50312\t大鱼\\tline\\nnext\\x1b[2J\\\\end\\x7f");
}

}  // namespace
}  // namespace creel::server
