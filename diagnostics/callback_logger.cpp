/*
 * Turns log entries into finished text lines and hands them to a callback on the calling thread.
 * The convenience writers all funnel into Log, which tests the type filter, reads the clock, has
 * FormatLine build the line and passes it on. FormatLine works only from its arguments, so a fixed
 * time gives a predictable line. The one state kept between lines here is a per-thread copy of the
 * last converted second, which needs no lock.
 */
#include "diagnostics/callback_logger.h"

#include <ctime>
#include <utility>

#include "diagnostics/traced_error.h"

namespace creel {
namespace {

using std::chrono::system_clock;

constexpr std::string_view kSeparator = " | ";
constexpr std::string_view kExceptionMessage = "【异常消息】：";
constexpr std::string_view kStackTrace = "【堆栈】：";

// Fills exactly width characters from the right, padding with zeros and dropping higher digits: 7
// in width 2 gives "07". The value must not be negative, as the remainder would then fall below
// '0'. No terminator is written.
void PutDigits(char* out, long value, int width) noexcept {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "yyyy-MM-dd HH:mm:ss " for one whole second of local time. The conversion is the costly part
// of a line, so each thread keeps the last second it converted.
struct SecondStamp {
  std::time_t seconds = 0;
  // Needed because 0 is a real time, so seconds alone can't mark an empty cache.
  bool valid = false;
  char text[20] = {};
};

void StampSecond(std::time_t seconds, char* out) noexcept {
  thread_local SecondStamp cache;
  if (!cache.valid || cache.seconds != seconds) {
    std::tm local{};
    // A failed conversion leaves all fields zero, which prints as "1900-01-00 00:00:00 ".
    if (localtime_r(&seconds, &local) == nullptr) local = std::tm{};
    char* t = cache.text;
    long year = static_cast<long>(local.tm_year) + 1900;
    // Keeps the year within its four digits; anything outside prints as "0000".
    if (year < 0 || year > 9999) year = 0;
    PutDigits(t, year, 4);
    t[4] = '-';
    PutDigits(t + 5, local.tm_mon + 1, 2);
    t[7] = '-';
    PutDigits(t + 8, local.tm_mday, 2);
    t[10] = ' ';
    PutDigits(t + 11, local.tm_hour, 2);
    t[13] = ':';
    PutDigits(t + 14, local.tm_min, 2);
    t[16] = ':';
    PutDigits(t + 17, local.tm_sec, 2);
    t[19] = ' ';
    cache.seconds = seconds;
    cache.valid = true;
  }
  for (int i = 0; i < 20; ++i) out[i] = cache.text[i];
}

system_clock::time_point SystemNow() { return system_clock::now(); }

}  // namespace

std::string_view LogTypeWord(LogType type) noexcept {
  switch (type) {
    case LogType::Trace:
      return "Trace";
    case LogType::Debug:
      return "Debug";
    case LogType::Information:
      return "Information";
    case LogType::Warning:
      return "Warning";
    case LogType::Error:
      return "Error";
    case LogType::Critical:
      return "Critical";
  }
  // Reached by combined or unknown bits, such as 3.
  return {};
}

CallbackLogger::CallbackLogger(LineCallback callback)
    : CallbackLogger(std::move(callback), &SystemNow) {}

// An empty clock falls back to the system clock; calling it would throw, and Log would lose every
// line.
CallbackLogger::CallbackLogger(LineCallback callback, Clock clock)
    : callback_(std::move(callback)), clock_(clock ? std::move(clock) : Clock(&SystemNow)) {}

std::string CallbackLogger::FormatLine(system_clock::time_point when, LogType type,
                                       std::optional<std::string_view> message,
                                       const std::exception* exception) {
  // Whole seconds rounded down (also before 1970), the rest cut to ten-thousandths.
  const auto whole = std::chrono::floor<std::chrono::seconds>(when);
  // Since whole was rounded down, the rest is never negative: 0.25 s before 1970 gives whole -1
  // and fraction 7500.
  const auto fraction =
      std::chrono::floor<std::chrono::duration<long long, std::ratio<1, 10000>>>(when - whole);
  // 20 characters of date and time plus 4 digits, with no terminator, hence the explicit size in
  // the append below.
  char stamp[24];
  StampSecond(static_cast<std::time_t>(whole.time_since_epoch().count()), stamp);
  PutDigits(stamp + 20, static_cast<long>(fraction.count()), 4);

  const std::string_view word = LogTypeWord(type);
  const std::string_view text = message.value_or(std::string_view{});
  // Views into the exception's own text, copied into the line before returning. Without a
  // TracedError the trace stays empty, but its label is still printed.
  std::string_view what;
  std::string_view trace;
  if (exception != nullptr) {
    what = exception->what();
    if (const auto* traced = dynamic_cast<const TracedError*>(exception)) trace = traced->Trace();
  }

  std::string line;
  line.reserve(sizeof stamp + 2 * kSeparator.size() + word.size() + text.size() + 1 +
               (exception != nullptr ? kSeparator.size() + kExceptionMessage.size() + what.size() +
                                           kStackTrace.size() + trace.size()
                                     : 0));
  line.append(stamp, sizeof stamp);
  line.append(kSeparator);
  line.append(word);
  line.append(kSeparator);
  line.append(text);
  if (exception != nullptr) {
    line.append(kSeparator);
    line.append(kExceptionMessage);
    line.append(what);
    line.append(kStackTrace);
    line.append(trace);
  }
  line.push_back('\n');
  return line;
}

void CallbackLogger::Log(LogType type, const void* /*source: never printed*/,
                         std::optional<std::string_view> message,
                         const std::exception* exception) noexcept {
  // A filter of 24 passes Warning (8) and Error (16) and stops the rest before the clock is read
  // or text built.
  if ((static_cast<std::uint8_t>(type) & TypeFilter()) == 0) return;
  try {
    // The clock is called inside the try because it may be a caller's function that throws.
    const std::string line = FormatLine(clock_(), type, message, exception);
    if (callback_) callback_(line);
  } catch (...) {
    // A failed entry is lost without a trace; the writer never sees it.
  }
}

void CallbackLogger::Info(std::string_view message) noexcept {
  Log(LogType::Information, nullptr, message, nullptr);
}

void CallbackLogger::Error(std::string_view message) noexcept {
  Log(LogType::Error, nullptr, message, nullptr);
}

void CallbackLogger::Error(const void* source, std::string_view message) noexcept {
  Log(LogType::Error, source, message, nullptr);
}

void CallbackLogger::Exception(const std::exception& exception) noexcept {
  // The exception's text appears twice in the line: as the message and after the exception label.
  Log(LogType::Error, nullptr, std::string_view(exception.what()), &exception);
}

}  // namespace creel
