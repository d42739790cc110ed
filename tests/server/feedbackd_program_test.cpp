// The creel-feedbackd program itself: serving, stopping on SIGTERM, `list`, `--help`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/sqlite_feedback_store.h"
#include "tests/server/child_process.h"
#include "tests/server/server_test_support.h"

namespace creel::server {
namespace {

using namespace testing;

TEST(FeedbackdProgram, ServesStopsOnSigtermAndListsWhatItStored) {
  TempDir dir;
  const std::string db = dir.File("deep/down/feedback.db");
  // Declared out here because the sender is compared after both client and server are gone.
  std::uint16_t clientPort = 0;
  {
    // Port 0 lets the kernel choose a free port, so parallel tests do not collide. The real port
    // is then read from the "listening on" line, as the regex's first group.
    Child server({"--listen", "127.0.0.1:0", "--db", db});
    const auto listening = server.WaitForError(std::regex(R"(listening on 127\.0\.0\.1:(\d+))"));
    ASSERT_TRUE(listening) << server.err;
    const auto port = static_cast<std::uint16_t>(std::stoi((*listening)[1].str()));
    {
      TestClient client(port);
      clientPort = client.LocalPort();
      ASSERT_TRUE(client.SendFeedback("line one\nline two"));
      ASSERT_TRUE(client.ReadAnswer());
      ASSERT_TRUE(client.SendFeedback("钓到一条鲤鱼"));
      ASSERT_TRUE(client.ReadAnswer());
      // Sent while the client is still connected, so that the shutdown has an open connection to
      // close.
      server.Signal(SIGTERM);
      EXPECT_TRUE(client.WaitClosed());
    }
    EXPECT_EQ(server.Wait(), 0) << server.err;
    EXPECT_NE(server.err.find("opened"), std::string::npos) << server.err;
    EXPECT_NE(server.err.find("stopping (SIGTERM)"), std::string::npos) << server.err;
  }
  Child list({"list", "--db", db});
  EXPECT_EQ(list.Wait(), 0) << list.err;
  const std::string sender = "127.0.0.1:" + std::to_string(clientPort);
  // The newline inside the first message must appear as a backslash and an "n", which keeps each
  // record on one line. The match covers the whole output, so an extra row or a wrong order fails
  // too.
  EXPECT_TRUE(
      std::regex_match(list.out, std::regex(R"(\S+Z\t)" + sender + R"(\tline one\\nline two\n)" +
                                            R"(\S+Z\t)" + sender + "\t钓到一条鲤鱼\n")))
      << list.out;
}

// Killed with SIGKILL while clients send (three times, restarting on the same file), the program
// has kept every message it answered, each once.
TEST(FeedbackdProgram, KilledUnderLoadKeepsEveryAnsweredMessage) {
  TempDir dir;
  const std::string db = dir.File("feedback.db");
  std::vector<std::string> answered;
  std::mutex answeredMutex;
  for (int round = 0; round < 3; ++round) {
    Child server({"--listen", "127.0.0.1:0", "--db", db});
    const auto listening = server.WaitForError(std::regex(R"(listening on 127\.0\.0\.1:(\d+))"));
    ASSERT_TRUE(listening) << server.err;
    const auto port = static_cast<std::uint16_t>(std::stoi((*listening)[1].str()));
    std::atomic<int> acks{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; ++c) {
      clients.emplace_back([&, c] {
        TestClient client(port);
        // The count is only an upper bound. Normally the loop ends at the first send or answer
        // that fails after the kill.
        for (int i = 0; i < 20'000; ++i) {  // ends when the server is gone
          const std::string text = "round " + std::to_string(round) + " client " +
                                   std::to_string(c) + " #" + std::to_string(i);
          // A message without an answer is not recorded: it may or may not have been committed
          // when the process died, and either outcome is allowed.
          if (!client.SendFeedback(text) || !client.ReadAnswer(5s)) return;
          ++acks;
          // Six threads append to one vector. The atomic counter beside it lets the main thread
          // poll without taking this lock.
          const std::lock_guard lock(answeredMutex);
          answered.push_back(text);
        }
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The kill comes after about 300, 400 and 500 answers in rounds 0, 1 and 2, so it strikes at
    // different points. The deadline keeps a stalled server from hanging the test.
    while (acks.load() < 300 + 100 * round && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    server.Signal(SIGKILL);
    // Joining comes before the next round and before the final check, so that no thread still
    // writes to the shared vector or uses this round's locals.
    for (auto& client : clients) client.join();
    (void)server.Wait();
    EXPECT_GE(acks.load(), 300) << "the load did not get going";
  }
  // A multiset keeps duplicates countable. Texts stored but never answered are in it too and are
  // not counted as errors.
  std::multiset<std::string> stored;
  for (auto& row : SqliteFeedbackStore(db, FeedbackStore::OpenMode::MustExist).List())
    stored.insert(std::move(row.text));
  std::size_t missing = 0;
  std::size_t twice = 0;
  for (const std::string& text : answered) {
    // A count of 0 means an answered message was lost; 2 or more means that it was stored again,
    // for instance after a restart.
    const std::size_t n = stored.count(text);
    missing += n == 0 ? 1 : 0;
    twice += n > 1 ? 1 : 0;
  }
  EXPECT_EQ(missing, 0u) << "of " << answered.size() << " answered";
  EXPECT_EQ(twice, 0u);
}

TEST(FeedbackdProgram, StopsCleanlyOnSigintToo) {
  TempDir dir;
  Child server({"--listen", "127.0.0.1:0", "--db", dir.File("f.db")});
  const auto listening = server.WaitForError(std::regex(R"(listening on 127\.0\.0\.1:(\d+))"));
  ASSERT_TRUE(listening) << server.err;
  {
    TestClient client(static_cast<std::uint16_t>(std::stoi((*listening)[1].str())));
    ASSERT_TRUE(client.SendFeedback("before the interrupt"));
    ASSERT_TRUE(client.ReadAnswer());
    // As with SIGTERM, the signal arrives while a client is connected, and the connection must be
    // closed by the server.
    server.Signal(SIGINT);
    EXPECT_TRUE(client.WaitClosed());
  }
  EXPECT_EQ(server.Wait(), 0) << server.err;
  EXPECT_NE(server.err.find("stopping (SIGINT)"), std::string::npos) << server.err;
  // Counted after the process has ended, through a store of the test's own, so the answered
  // message has to be in the file.
  EXPECT_EQ(SqliteFeedbackStore(dir.File("f.db"), FeedbackStore::OpenMode::MustExist).Count(), 1);
}

// By default SIGXFSZ ends a process that writes past its file size limit. The server must instead
// see a failed write, report it and go on, which the exit code 0 at the end confirms.
TEST(FeedbackdProgram, AFileSizeLimitFailsTheCommitInsteadOfKillingTheServer) {
  TempDir dir;
  const std::string db = dir.File("limited.db");
  {
    // Room for the empty database and a little more, not for a message of 1 MiB.
    Child server({"--listen", "127.0.0.1:0", "--db", db}, rlim_t{256} << 10);
    const auto listening = server.WaitForError(std::regex(R"(listening on 127\.0\.0\.1:(\d+))"));
    ASSERT_TRUE(listening) << server.err;
    const auto port = static_cast<std::uint16_t>(std::stoi((*listening)[1].str()));
    {
      TestClient client(port);
      // 1 << 20 is 1,048,576 bytes, four times the limit of 256 << 10, or 262,144, so this message
      // cannot fit however the pages are laid out.
      ASSERT_TRUE(client.SendFeedback(std::string(1 << 20, 'f')));
      EXPECT_EQ(client.ReadFrame(10s).status, TestClient::Status::Closed)
          << "nothing is answered that is not stored";
    }
    EXPECT_TRUE(server.WaitForError(std::regex("could not store 1 feedback message")));
    // The server lives on and still stores what fits.
    {
      // A new connection is needed, as the server closed the one whose message it could not store.
      TestClient client(port);
      ASSERT_TRUE(client.SendFeedback("small enough"));
      EXPECT_TRUE(client.ReadAnswer(10s)) << server.err;
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << "not killed by SIGXFSZ: " << server.err;
  }
  const auto rows = SqliteFeedbackStore(db, FeedbackStore::OpenMode::MustExist).List();
  // One row means that the large message left no trace and the small one was committed after the
  // failure.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "small enough");
}

// Pins the exit codes that scripts can rely on: 0 for help, 2 for arguments that cannot be parsed,
// 1 when the arguments are fine but the work fails.
TEST(FeedbackdProgram, HelpAndBadArguments) {
  {
    Child help({"--help"});
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(help.out.find("--listen ADDRESS:PORT"), std::string::npos) << help.out;
  }
  {
    Child bad({"--listen", "nowhere"});
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(bad.err.find("bad --listen value"), std::string::npos) << bad.err;
  }
  {
    TempDir dir;
    Child list({"list", "--db", dir.File("none.db")});
    EXPECT_EQ(list.Wait(), 1);
    EXPECT_NE(list.err.find("no feedback database at"), std::string::npos) << list.err;
  }
}

TEST(FeedbackdProgram, PrintsItsVersion) {
  Child version({"--version"});
  EXPECT_EQ(version.Wait(), 0);
  // Compares the whole output, so any extra text around the version fails the test.
  EXPECT_EQ(version.out, std::string("creel-feedbackd ") + CREEL_VERSION + "\n");
}

TEST(FeedbackdProgram, DefaultDatabaseIsInTheStateDirectoryOrXdgDataHome) {
  TempDir dir;
  // The first case sets both variables and expects STATE_DIRECTORY to win, with the file directly
  // inside it. The second sets it to an empty value, which must count as unset; the XDG folder
  // then gets a creel-feedbackd subfolder.
  const struct {
    std::vector<std::string> environment;
    std::string expected;
  } cases[] = {
      {{"STATE_DIRECTORY=" + dir.File("state"), "XDG_DATA_HOME=" + dir.File("xdg")},
       dir.File("state/feedback.db")},
      {{"STATE_DIRECTORY=", "XDG_DATA_HOME=" + dir.File("xdg")},
       dir.File("xdg/creel-feedbackd/feedback.db")},
  };
  for (const auto& c : cases) {
    Child server({"--listen", "127.0.0.1:0"}, std::nullopt, c.environment);
    const auto listening = server.WaitForError(std::regex(R"(listening on 127\.0\.0\.1:(\d+))"));
    ASSERT_TRUE(listening) << server.err;
    EXPECT_NE(server.err.find("storing feedback in " + c.expected), std::string::npos)
        << server.err;
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.err;
    // Neither folder was made by the test, so the file's existence also shows that the server
    // created the path.
    EXPECT_TRUE(std::filesystem::exists(c.expected)) << c.expected;
  }
}

TEST(FeedbackdProgram, WritesJournalPrioritiesWithoutTimesOnlyWhenStderrIsTheJournal) {
  TempDir dir;
  {
    // systemd sets JOURNAL_STREAM to the device and inode of the journal stream, and a program
    // compares them with its own stderr to tell whether it writes to the journal.
    Child server({"--listen", "127.0.0.1:0", "--db", dir.File("f.db")}, std::nullopt,
                 {"JOURNAL_STREAM=<stderr>"});
    ASSERT_TRUE(server.WaitForError(std::regex(R"(<6>listening on 127\.0\.0\.1:\d+)")))
        << server.err;
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.err;
    std::istringstream lines(server.err);
    for (std::string line; std::getline(lines, line);) {
      // Each line must start with priority 3, 4 or 6 (error, warning or info in syslog terms) and
      // go straight on with a lower-case letter, which leaves no room for a timestamp.
      EXPECT_TRUE(std::regex_match(line, std::regex(R"(<[346]>[a-z].*)"))) << line;
    }
  }
  {
    // Inherited from a parent whose stderr was the journal, it names another stream.
    Child server({"--listen", "127.0.0.1:0", "--db", dir.File("f.db")}, std::nullopt,
                 {"JOURNAL_STREAM=1:2"});
    // Device 1, inode 2 is not this stderr, so lines must carry a UTC time as they would on a
    // terminal.
    ASSERT_TRUE(server.WaitForError(std::regex(R"(\d{4}-\d\d-\d\dT[^ ]+Z listening on)")))
        << server.err;
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.err;
  }
  {
    // The host name does not resolve, so the program fails at startup. Even that last message must
    // carry its priority, as the only line written.
    Child taken({"--listen", "no-such-host:1", "--db", dir.File("f.db")}, std::nullopt,
                {"JOURNAL_STREAM=<stderr>"});
    EXPECT_EQ(taken.Wait(), 1);
    EXPECT_TRUE(
        std::regex_match(taken.err, std::regex("<3>creel-feedbackd: cannot listen on [^\n]*\n")))
        << taken.err;
  }
}

TEST(FeedbackdProgram, SaysWhyItCannotListen) {
  TempDir dir;
  LogCapture log;
  ServerOptions options;
  options.databasePath = dir.File("taken.db");
  // Holds its port in this process until the test ends. The second server gets a database of its
  // own, so the port is the only thing the two compete for.
  RunningServer holder(options, log);
  Child second(
      {"--listen", "127.0.0.1:" + std::to_string(holder.Port()), "--db", dir.File("other.db")});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(holder.Port())),
            std::string::npos)
      << second.err;
}

}  // namespace
}  // namespace creel::server
