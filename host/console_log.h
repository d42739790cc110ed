// ConsoleLog: the engine's developer console, a process-wide sink of information and error lines.
//
// Every line goes to standard error as "info: TEXT" or "error: TEXT" and to each attached sink.
// It is not shown on screen. The console owns nothing of its callers; a ConsoleCapture owns its
// own registration and removes it when destroyed.
// Threads: every function may be called from any thread; sinks are called under the console's
// lock, one line at a time, in the order lines were written.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace creel::host {

enum class ConsoleLevel : std::uint8_t { Info, Error };

class ConsoleLog {
 public:
  using Sink = std::function<void(ConsoleLevel, std::string_view)>;

  static void Info(std::string_view text);
  static void Error(std::string_view text);
  static void Write(ConsoleLevel level, std::string_view text);

  // Standard error output is on by default; tests that capture lines may turn it off.
  static void SetEchoToStderr(bool on);

  // Returns a token for RemoveSink.
  [[nodiscard]] static std::uint64_t AddSink(Sink sink);
  static void RemoveSink(std::uint64_t token);
};

// Collects every console line written while it lives (tests use it to assert on lines).
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  [[nodiscard]] std::vector<std::pair<ConsoleLevel, std::string>> Lines() const;
  // The texts alone, information and error lines mixed, in order.
  [[nodiscard]] std::vector<std::string> Texts() const;
  [[nodiscard]] std::vector<std::string> Texts(ConsoleLevel level) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<ConsoleLevel, std::string>> lines_;
  std::uint64_t token_;
};

}  // namespace creel::host
