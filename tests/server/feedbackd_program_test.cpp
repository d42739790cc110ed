// The creel-feedbackd program itself: serving, stopping on SIGTERM, `list`, `--help`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/sqlite_feedback_store.h"
#include "tests/server/server_test_support.h"

extern char** environ;

namespace creel::server {
namespace {

using namespace testing;

// A child process with its standard output and error read through pipes; `fileSizeLimit`, when
// given, is the child's RLIMIT_FSIZE.
class Child {
 public:
  explicit Child(std::vector<std::string> args,
                 std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    args.insert(args.begin(), CREEL_FEEDBACKD_PATH);
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!fileSizeLimit) {
      if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    } else {
      // posix_spawn cannot set a limit for the child alone; between fork and exec only
      // async-signal-safe calls are made.
      const rlimit limit{*fileSizeLimit, *fileSizeLimit};
      pid_ = ::fork();
      if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
      }
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (pid_ < 0) throw std::runtime_error("cannot start " CREEL_FEEDBACKD_PATH);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Signal(int signal) const { ::kill(pid_, signal); }

  // Reads both pipes until standard error holds a match of `pattern`; empty when time runs out.
  std::optional<std::smatch> WaitForError(const std::regex& pattern, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch match;
      if (std::regex_search(err, match, pattern)) return match;
      if (!Pump(50ms)) break;
    }
    std::smatch match;
    if (std::regex_search(err, match, pattern)) return match;
    return std::nullopt;
  }
  // Waits for the exit (reading the output meanwhile); the exit code, or empty on a time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      Pump(20ms);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (Pump(10ms)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return std::nullopt;
  }

  std::string out;
  std::string err;

 private:
  // Reads what is there; false when both pipes are at their end.
  bool Pump(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return true;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) {
        open = true;
        continue;
      }
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
        open = true;
      }
    }
    return open;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
};

TEST(FeedbackdProgram, ServesStopsOnSigtermAndListsWhatItStored) {
  TempDir dir;
  const std::string db = dir.File("deep/down/feedback.db");
  std::uint16_t clientPort = 0;
  {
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
  EXPECT_TRUE(std::regex_match(list.out, std::regex(R"(\S+Z\t)" + sender + R"(\tline one\\nline two\n)" + R"(\S+Z\t)" +
                                                    sender + "\t钓到一条鲤鱼\n")))
      << list.out;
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
    server.Signal(SIGINT);
    EXPECT_TRUE(client.WaitClosed());
  }
  EXPECT_EQ(server.Wait(), 0) << server.err;
  EXPECT_NE(server.err.find("stopping (SIGINT)"), std::string::npos) << server.err;
  EXPECT_EQ(SqliteFeedbackStore(dir.File("f.db"), FeedbackStore::OpenMode::MustExist).Count(), 1);
}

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
      ASSERT_TRUE(client.SendFeedback(std::string(1 << 20, 'f')));
      EXPECT_EQ(client.ReadFrame(10s).status, TestClient::Status::Closed)
          << "nothing is answered that is not stored";
    }
    EXPECT_TRUE(server.WaitForError(std::regex("could not store 1 feedback message")));
    // The server lives on and still stores what fits.
    {
      TestClient client(port);
      ASSERT_TRUE(client.SendFeedback("small enough"));
      EXPECT_TRUE(client.ReadAnswer(10s)) << server.err;
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << "not killed by SIGXFSZ: " << server.err;
  }
  const auto rows = SqliteFeedbackStore(db, FeedbackStore::OpenMode::MustExist).List();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "small enough");
}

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

TEST(FeedbackdProgram, SaysWhyItCannotListen) {
  TempDir dir;
  LogCapture log;
  ServerOptions options;
  options.databasePath = dir.File("taken.db");
  RunningServer holder(options, log);
  Child second({"--listen", "127.0.0.1:" + std::to_string(holder.Port()), "--db", dir.File("other.db")});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(holder.Port())), std::string::npos)
      << second.err;
}

}  // namespace
}  // namespace creel::server
