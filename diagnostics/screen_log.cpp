#include "diagnostics/screen_log.h"

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/loom.h"
#include "host/thread_safety.h"

namespace creel {
namespace {

struct SharedLogger {
  Mutex mutex;
  std::shared_ptr<CallbackLogger> logger CREEL_GUARDED_BY(mutex);
};

SharedLogger& Shared() {
  static SharedLogger shared;
  return shared;
}

// A pending line keeps one character more than the log shows: the log then cuts it exactly as
// it would cut the whole line (its trailing line feed included), and a long line costs no more
// than that.
constexpr std::size_t kPendingCharacters = host::LineLog::kMaxLineCharacters + 1;

// A fixed ring of kMaxLines line slots, oldest first. A slot keeps its storage when it is used
// again, so that a steady stream of lines allocates nothing.
struct LineRing {
  std::vector<std::string> slots = std::vector<std::string>(host::LineLog::kMaxLines);
  std::size_t first = 0;  // slot of the oldest line
  std::size_t count = 0;
  std::size_t bytes = 0;  // text bytes of the lines

  // Adds the line at the end; when the ring is full the oldest line goes (returns true then).
  bool Push(std::string_view line) {
    const bool full = count == slots.size();
    std::string& slot = slots[(first + count) % slots.size()];
    if (full) {
      first = (first + 1) % slots.size();
    } else {
      ++count;
    }
    bytes = bytes - slot.size() + line.size();  // a slot outside the lines is empty
    slot.assign(line);
    return full;
  }
  [[nodiscard]] const std::string& At(std::size_t i) const {
    return slots[(first + i) % slots.size()];
  }
  void Clear() noexcept {
    for (std::size_t i = 0; i < count; ++i) slots[(first + i) % slots.size()].clear();
    first = 0;
    count = 0;
    bytes = 0;
  }
};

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

  mutable Mutex mutex;
  LineRing lines CREEL_GUARDED_BY(mutex);
  LineRing moving;  // the lines a frame is moving; main thread only
  std::uint64_t dropped CREEL_GUARDED_BY(mutex) = 0;
  std::uint64_t queued CREEL_GUARDED_BY(mutex) = 0;  // the queued callback's ticket, 0 when none
  std::uint64_t lastTicket CREEL_GUARDED_BY(mutex) = 0;
  ScreenLog* owner = nullptr;  // main thread only

  // Writer's thread.
  static void Write(const std::shared_ptr<Pipe>& pipe, const std::string& line);
  // Main thread: the callback of ticket `id` moves the pending lines into the log.
  void Flush(std::uint64_t id);
  void Release(std::uint64_t id) noexcept {
    MutexLock lock(mutex);
    if (queued == id) queued = 0;
  }
};

void ScreenLog::Pipe::Write(const std::shared_ptr<Pipe>& pipe, const std::string& line) {
  // A line of no more bytes than the characters kept needs no cut (and no walk over it).
  std::string cut;
  if (line.size() > kPendingCharacters) cut = host::CutText(line, kPendingCharacters);
  const std::string_view text = cut.empty() ? std::string_view(line) : std::string_view(cut);
  std::uint64_t ticket = 0;
  {
    MutexLock lock(pipe->mutex);
    if (pipe->lines.Push(text)) ++pipe->dropped;
    if (pipe->queued == 0) pipe->queued = ticket = ++pipe->lastTicket;
  }
  if (ticket == 0) return;  // the queued callback takes this line too
  try {
    auto claim = std::make_shared<Ticket>(pipe, ticket);
    Loom::QueueOnMainThread([claim] { claim->pipe->Flush(claim->id); });
  } catch (...) {
    // No current dispatcher: the lines that waited for this callback are lost, unless a newer
    // writer has queued one meanwhile.
    MutexLock lock(pipe->mutex);
    if (pipe->queued == ticket) pipe->queued = 0;
    if (pipe->queued == 0) {
      pipe->lines.Clear();
      pipe->dropped = 0;
    }
  }
}

void ScreenLog::Pipe::Flush(std::uint64_t id) {
  std::uint64_t droppedNow = 0;
  moving.Clear();  // what a failed move left
  {
    MutexLock lock(mutex);
    std::swap(lines, moving);  // both keep their slots' storage for later lines
    droppedNow = std::exchange(dropped, 0);
    if (queued == id) queued = 0;  // lines written from now on queue the next frame's callback
  }
  if (owner == nullptr) return;  // the component is gone
  host::LineLog* log = owner->text_Log;
  if (log == nullptr) throw std::logic_error("ScreenLog: the scene gave no text_Log log");
  std::size_t from = 0;
  if (droppedNow > 0) {
    // The note takes the place of one more line, so that one frame moves at most kMaxLines.
    if (moving.count >= host::LineLog::kMaxLines) {
      from = moving.count - (host::LineLog::kMaxLines - 1);
      droppedNow += from;
    }
    log->AddLine(CallbackLogger::FormatLine(std::chrono::system_clock::now(), LogType::Warning,
                                            DroppedNote(droppedNow), nullptr));
  }
  for (std::size_t i = from; i < moving.count; ++i) log->AddLine(moving.At(i));
  moving.Clear();
}

ScreenLog::ScreenLog() : pipe_(std::make_shared<Pipe>()) { pipe_->owner = this; }

ScreenLog::~ScreenLog() { pipe_->owner = nullptr; }

std::shared_ptr<CallbackLogger> ScreenLog::Logger() {
  SharedLogger& shared = Shared();
  MutexLock lock(shared.mutex);
  return shared.logger;
}

ScreenLog::Pending ScreenLog::PendingLines() const {
  MutexLock lock(pipe_->mutex);
  return {pipe_->lines.count, pipe_->lines.bytes, pipe_->dropped, pipe_->queued != 0};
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
  MutexLock lock(shared.mutex);
  shared.logger = std::move(logger);
}

}  // namespace creel
