// FileSizeLimit: while it lives, no file of this process may grow past `bytes` (RLIMIT_FSIZE, which
// holds for root too), and a write past it fails with EFBIG instead of raising SIGXFSZ. Tests use
// it to make a save fail half-way. The destructor puts the old limit and signal action back, also
// when the test fails in between. Throws std::system_error when either cannot be set.
// Threads: the limit and the signal action are process-wide; use it on one thread at a time.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace creel::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGXFSZ, &ignore, &old_action_) != 0) Fail("cannot ignore SIGXFSZ");
    if (::getrlimit(RLIMIT_FSIZE, &old_limit_) != 0) {
      ::sigaction(SIGXFSZ, &old_action_, nullptr);
      Fail("cannot read the file size limit");
    }
    rlimit small = old_limit_;
    small.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
      ::sigaction(SIGXFSZ, &old_action_, nullptr);
      Fail("cannot set the file size limit");
    }
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  [[noreturn]] static void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
  }

  struct sigaction old_action_ {};
  rlimit old_limit_{};
};

}  // namespace creel::testing
