// Running creel-feedbackd itself in tests: a child process whose output the test reads.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace creel::server::testing {

using namespace std::chrono_literals;

// A child process of creel-feedbackd with its standard output and error read through pipes;
// `fileSizeLimit`, when given, is the child's RLIMIT_FSIZE; `environment` entries ("NAME=value")
// are added to (or replace those of) the test's environment; "JOURNAL_STREAM=<stderr>" names the
// child's standard error pipe as systemd names the journal's stream. Owned by one test thread; the
// destructor kills a child that is still running.
class Child {
 public:
  explicit Child(std::vector<std::string> args, std::optional<rlim_t> fileSizeLimit = std::nullopt,
                 const std::vector<std::string>& environment = {}) {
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
    std::vector<std::string> env = environment;
    for (auto& entry : env) {
      struct stat pipeStatus {};
      if (entry == "JOURNAL_STREAM=<stderr>" && ::fstat(err[1], &pipeStatus) == 0)
        entry = "JOURNAL_STREAM=" + std::to_string(pipeStatus.st_dev) + ":" +
                std::to_string(pipeStatus.st_ino);
    }
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (std::none_of(environment.begin(), environment.end(),
                       [&](const std::string& own) { return own.starts_with(name + "="); }))
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (!fileSizeLimit) {
      if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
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
        ::execve(argv[0], argv.data(), envp.data());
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
  std::optional<std::smatch> WaitForError(const std::regex& pattern,
                                          std::chrono::milliseconds timeout = 5s) {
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

}  // namespace creel::server::testing
