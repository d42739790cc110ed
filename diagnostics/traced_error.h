// TracedError: a failure of ours that carries the text of where it was raised (a trace), so that
// the on-screen log can print it after "【堆栈】：". Plain C++ exceptions carry no trace; the log
// prints an empty trace for them.
// Ownership: the error owns copies of its message and trace. Threads: an immutable value, safe
// to read from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace creel {

class TracedError : public std::runtime_error {
 public:
  TracedError(const std::string& message, std::string trace)
      : std::runtime_error(message), trace_(std::move(trace)) {}

  // Several text lines, or empty.
  [[nodiscard]] const std::string& Trace() const noexcept { return trace_; }

 private:
  std::string trace_;
};

}  // namespace creel
