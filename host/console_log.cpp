/*
 * Sends each console line, under one process-wide lock, first to standard error when the echo is
 * on and then to the registered sinks in token order. The lock, the sinks and the echo flag sit in
 * one static object shared by the ConsoleLog functions. A ConsoleCapture is itself a sink: it
 * stores copies of lines under its own mutex, and its readers return copies taken under that
 * mutex.
 */
#include "host/console_log.h"

#include <atomic>
#include <cstdio>
#include <map>

namespace creel::host {
namespace {

struct ConsoleState {
  std::mutex mutex;
  std::map<std::uint64_t, ConsoleLog::Sink> sinks;
  std::uint64_t next = 1;
  std::atomic<bool> echo{true};
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

}  // namespace

void ConsoleLog::Info(std::string_view text) { Write(ConsoleLevel::Info, text); }
void ConsoleLog::Error(std::string_view text) { Write(ConsoleLevel::Error, text); }

void ConsoleLog::Write(ConsoleLevel level, std::string_view text) {
  ConsoleState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.echo.load(std::memory_order_relaxed)) {
    std::string line = level == ConsoleLevel::Info ? "info: " : "error: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // The console mutex is held here and is not recursive, so a sink must not call Write, AddSink or
  // RemoveSink.
  for (auto& [token, sink] : state.sinks) {
    sink(level, text);
  }
}

void ConsoleLog::SetEchoToStderr(bool on) { State().echo.store(on, std::memory_order_relaxed); }

std::uint64_t ConsoleLog::AddSink(Sink sink) {
  ConsoleState& state = State();
  std::lock_guard lock(state.mutex);
  const std::uint64_t token = state.next++;
  state.sinks.emplace(token, std::move(sink));
  return token;
}

void ConsoleLog::RemoveSink(std::uint64_t token) {
  ConsoleState& state = State();
  std::lock_guard lock(state.mutex);
  state.sinks.erase(token);
}

// token_ is declared last, so mutex_ and lines_ already exist when AddSink opens them to writes
// from other threads.
ConsoleCapture::ConsoleCapture()
    : token_(ConsoleLog::AddSink([this](ConsoleLevel level, std::string_view text) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(level, std::string(text));
      })) {}

// RemoveSink waits for a line in progress, so no sink call still uses lines_ when the members are
// destroyed.
ConsoleCapture::~ConsoleCapture() { ConsoleLog::RemoveSink(token_); }

std::vector<std::pair<ConsoleLevel, std::string>> ConsoleCapture::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> ConsoleCapture::Texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& line : lines_) out.push_back(line.second);
  return out;
}

std::vector<std::string> ConsoleCapture::Texts(ConsoleLevel level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& line : lines_) {
    if (line.first == level) out.push_back(line.second);
  }
  return out;
}

void ConsoleCapture::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace creel::host
