// CallbackLogger: the process-wide logger's type. Each entry becomes one finished text line,
//   "yyyy-MM-dd HH:mm:ss ffff | <type word> | <message>[ |
//   【异常消息】：<what>【堆栈】：<trace>]\n"
// in local time (the fraction of the second cut to four digits, never rounded), handed to the line
// callback on the writer's thread.
//
// Ownership: the logger owns its callback and its clock; it keeps no reference to sources or
// exceptions beyond one call.
// Threads: every operation may be called from any thread at once. Writing takes no lock and
// changes no state of the logger; nothing here ever throws: a failure while building or
// delivering a line (the callback's included) is swallowed and the line is lost.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace creel {

enum class LogType : std::uint8_t {
  Trace = 1,
  Debug = 2,
  Information = 4,
  Warning = 8,
  Error = 16,
  Critical = 32
};

// The printed word of a type ("Information", ...); empty text for a value outside the six.
[[nodiscard]] std::string_view LogTypeWord(LogType type) noexcept;

class CallbackLogger {
 public:
  using LineCallback = std::function<void(const std::string& line)>;
  // The wall clock that stamps each line (tests give a fixed one).
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr std::uint8_t AllTypes = 63;

  explicit CallbackLogger(LineCallback callback);
  CallbackLogger(LineCallback callback, Clock clock);

  void Log(LogType type, const void* source, std::optional<std::string_view> message,
           const std::exception* exception) noexcept;
  void Info(std::string_view message) noexcept;
  void Error(std::string_view message) noexcept;
  void Error(const void* source, std::string_view message) noexcept;
  // Type "Error", the exception's message as the message, and the exception itself.
  void Exception(const std::exception& exception) noexcept;

  // The set of types that are written, as bits of LogType; initially all six.
  [[nodiscard]] std::uint8_t TypeFilter() const noexcept {
    return filter_.load(std::memory_order_relaxed);
  }
  void SetTypeFilter(std::uint8_t filter) noexcept {
    filter_.store(filter, std::memory_order_relaxed);
  }

  // The line an entry makes at the given time (what Log hands to the callback). May throw
  // std::bad_alloc; Log swallows that.
  [[nodiscard]] static std::string FormatLine(std::chrono::system_clock::time_point when,
                                              LogType type, std::optional<std::string_view> message,
                                              const std::exception* exception);

 private:
  LineCallback callback_;
  Clock clock_;
  std::atomic<std::uint8_t> filter_{AllTypes};
};

}  // namespace creel
