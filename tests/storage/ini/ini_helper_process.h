// HelperProcess: runs the tests' second process (ini_store_helper, see its source for the
// commands) with pipes on its standard input and output, and reads its report lines with a
// deadline, so that a store that hangs in the helper fails a test instead of hanging it.
//
// Ownership: the object owns the child and both pipe ends; destroying it kills a child that is
// still running and reaps it. One thread uses an object at a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace creel::ini_test {

class HelperProcess {
 public:
  explicit HelperProcess(const std::vector<std::string>& args) {
    int up[2];
    int down[2];
    if (::pipe2(up, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe");
    if (::pipe2(down, O_CLOEXEC) != 0) {
      ::close(up[0]);
      ::close(up[1]);
      throw std::system_error(errno, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, down[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, up[1], STDOUT_FILENO);
    std::vector<std::string> all{CREEL_INI_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(up[1]);
    ::close(down[0]);
    m_Out = up[0];
    m_In = down[1];
    if (rc != 0) {
      m_Pid = -1;
      throw std::system_error(rc, std::generic_category(), "cannot start " + all[0]);
    }
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() {
    if (m_Pid > 0) {
      ::kill(m_Pid, SIGKILL);
      Reap();
    }
    ::close(m_Out);
    if (m_In >= 0) ::close(m_In);
  }

  // The next line the helper prints, or none when it ends or `timeout` passes first.
  [[nodiscard]] std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto eol = m_Buffer.find('\n'); eol != std::string::npos) {
        std::string line = m_Buffer.substr(0, eol);
        m_Buffer.erase(0, eol + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{m_Out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(m_Out, chunk, sizeof chunk);
      if (n == 0) return std::nullopt;
      if (n > 0) m_Buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  [[nodiscard]] pid_t Pid() const noexcept { return m_Pid; }

  void SendLine() {
    if (::write(m_In, "\n", 1) != 1)
      throw std::system_error(errno, std::generic_category(), "write");
  }

  // The helper's last report line ("done" or "error ..."), after it ended; "timed out" when it
  // did not end within `timeout` (it is killed then).
  [[nodiscard]] std::string Finish(std::chrono::milliseconds timeout) {
    std::string last = "timed out";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const auto line = ReadLine(std::max(left, std::chrono::milliseconds(0)));
      if (!line) break;
      last = *line;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_Pid, SIGKILL);
      last = "timed out";
    }
    Reap();
    return last;
  }

 private:
  void Reap() {
    int status = 0;
    while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_Pid = -1;
  }

  pid_t m_Pid = -1;
  int m_Out = -1;
  int m_In = -1;
  std::string m_Buffer;
};

// Runs one helper command to its end and gives its last report line.
[[nodiscard]] inline std::string RunHelper(const std::vector<std::string>& args,
                                           std::chrono::milliseconds timeout) {
  HelperProcess helper(args);
  return helper.Finish(timeout);
}

}  // namespace creel::ini_test
