#include "diagnostics/screen_log.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "diagnostics/loom.h"

namespace creel {
namespace {

struct SharedLogger {
  std::mutex mutex;
  std::shared_ptr<CallbackLogger> logger;
};

SharedLogger& Shared() {
  static SharedLogger shared;
  return shared;
}

// A pending line keeps one character more than the log shows: the log then cuts it exactly as
// it would cut the whole line (its trailing line feed included), and a long line costs no more
// than that.
constexpr std::size_t kPendingCharacters = host::LineLog::kMaxLineCharacters + 1;

}  // namespace

// The lines on their way from the writers to the main thread.
struct ScreenLog::Pipe {
  // The queued dispatcher callback's claim. When the callback is dropped unrun (a failing batch,
  // a dispatcher that goes away), the claim goes with it, so that the next line queues afresh.
  struct Ticket {
    std::shared_ptr<Pipe> pipe;
    std::uint64_t id = 0;
    Ticket(std::shared_ptr<Pipe> p, std::uint64_t i) : pipe(std::move(p)), id(i) {}
    ~Ticket() { pipe->Release(id); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
  };

  mutable std::mutex mutex;
  std::deque<std::string> lines;  // oldest first; guarded by mutex
  std::size_t bytes = 0;          // guarded by mutex
  std::uint64_t dropped = 0;      // guarded by mutex
  std::uint64_t queued = 0;       // the queued callback's ticket, 0 when none; guarded by mutex
  std::uint64_t lastTicket = 0;   // guarded by mutex
  ScreenLog* owner = nullptr;     // main thread only

  // Writer's thread.
  static void Write(const std::shared_ptr<Pipe>& pipe, const std::string& line);
  // Main thread: the callback of ticket `id` moves the pending lines into the log.
  void Flush(std::uint64_t id);
  void Release(std::uint64_t id) noexcept {
    std::lock_guard lock(mutex);
    if (queued == id) queued = 0;
  }
};

void ScreenLog::Pipe::Write(const std::shared_ptr<Pipe>& pipe, const std::string& line) {
  std::string cut = host::CutText(line, kPendingCharacters);
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(pipe->mutex);
    if (pipe->lines.size() >= host::LineLog::kMaxLines) {
      pipe->bytes -= pipe->lines.front().size();
      pipe->lines.pop_front();
      ++pipe->dropped;
    }
    pipe->bytes += cut.size();
    pipe->lines.push_back(std::move(cut));
    if (pipe->queued == 0) pipe->queued = ticket = ++pipe->lastTicket;
  }
  if (ticket == 0) return;  // the queued callback takes this line too
  try {
    auto claim = std::make_shared<Ticket>(pipe, ticket);
    Loom::QueueOnMainThread([claim] { claim->pipe->Flush(claim->id); });
  } catch (...) {
    // No current dispatcher: the lines that waited for this callback are lost, unless a newer
    // writer has queued one meanwhile.
    std::lock_guard lock(pipe->mutex);
    if (pipe->queued == ticket) pipe->queued = 0;
    if (pipe->queued == 0) {
      pipe->lines.clear();
      pipe->bytes = 0;
      pipe->dropped = 0;
    }
  }
}

void ScreenLog::Pipe::Flush(std::uint64_t id) {
  std::deque<std::string> taken;
  std::uint64_t droppedNow = 0;
  {
    std::lock_guard lock(mutex);
    taken.swap(lines);
    bytes = 0;
    droppedNow = std::exchange(dropped, 0);
    if (queued == id) queued = 0;  // lines written from now on queue the next frame's callback
  }
  if (owner == nullptr) return;  // the component is gone
  host::LineLog* log = owner->text_Log;
  if (log == nullptr) throw std::logic_error("ScreenLog: the scene gave no text_Log log");
  if (droppedNow > 0) {
    // The note takes the place of one more line, so that one frame moves at most kMaxLines.
    while (taken.size() >= host::LineLog::kMaxLines) {
      taken.pop_front();
      ++droppedNow;
    }
    log->AddLine(CallbackLogger::FormatLine(std::chrono::system_clock::now(), LogType::Warning,
                                            DroppedNote(droppedNow), nullptr));
  }
  for (const std::string& line : taken) log->AddLine(line);
}

ScreenLog::ScreenLog() : pipe_(std::make_shared<Pipe>()) { pipe_->owner = this; }

ScreenLog::~ScreenLog() { pipe_->owner = nullptr; }

std::shared_ptr<CallbackLogger> ScreenLog::Logger() {
  SharedLogger& shared = Shared();
  std::lock_guard lock(shared.mutex);
  return shared.logger;
}

ScreenLog::Pending ScreenLog::PendingLines() const {
  std::lock_guard lock(pipe_->mutex);
  return {pipe_->lines.size(), pipe_->bytes, pipe_->dropped, pipe_->queued != 0};
}

std::string ScreenLog::DroppedNote(std::uint64_t dropped) {
  return "（另有 " + std::to_string(dropped) + " 条日志未显示）";
}

void ScreenLog::WhenCreated() {
  // Lines written from other threads need a dispatcher; make sure it exists while we are on the
  // main thread.
  (void)Loom::Current();

  auto logger = std::make_shared<CallbackLogger>(
      [pipe = pipe_](const std::string& line) { Pipe::Write(pipe, line); });
  SharedLogger& shared = Shared();
  std::lock_guard lock(shared.mutex);
  shared.logger = std::move(logger);
}

}  // namespace creel
