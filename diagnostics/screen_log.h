// ScreenLog: the on-screen log component. Its creation hook makes the process-wide logger (a
// CallbackLogger) and stores it in the static Logger, replacing any earlier one. The line log
// lists the entries newest first, keeps the newest 200 and cuts each to 1,000 characters.
//
// The way of a line: the logger writes it on whatever thread into this component's pending
// buffer (under a mutex; each line already cut to the length the log shows). The buffer holds at
// most host::LineLog::kMaxLines lines: past that the oldest pending line is dropped and counted.
// At most one dispatcher (Loom) callback per component is queued at a time; at the next frame it
// moves the pending lines into text_Log in writing order (the newest ends on top). When lines were
// dropped, one line in the log's normal format, "（另有 N 条日志未显示）", stands where they would
// have been, and that frame moves the note and the newest 199 lines. So however fast lines come
// (a server flooding the link), they cost bounded memory and at most kMaxLines lines of main-thread
// work per frame. A callback that the dispatcher drops unrun (an earlier callback of its batch
// failed) gives up its turn: the next line written queues a new one, which moves the lines that
// were waiting too.
//
// Ownership: the scene supplies text_Log (not owned). Logger is shared: whoever took it (the TCP
// layer) may keep writing to it after a later ScreenLog replaced it; its lines still go to the
// log of the component that made it, and are dropped once that component is gone. The pending
// buffer is shared by the logger, the queued callback and the component, and lives as long as the
// longest of them.
// A line written while no dispatcher is current is lost (with the lines written just before it
// that were waiting for the same callback); the writer sees no failure.
// Threads: Logger(), PendingLines() and writing to the logger from any thread; the hooks and the
// log on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "diagnostics/callback_logger.h"
#include "host/component.h"
#include "host/widgets.h"

namespace creel {

class ScreenLog : public host::Component {
 public:
  host::LineLog* text_Log = nullptr;

  // What waits for the next frame (for tests and tools).
  struct Pending {
    std::size_t lines = 0;
    std::size_t bytes = 0;      // text bytes of those lines
    std::uint64_t dropped = 0;  // lines dropped since the last frame that moved lines
    bool queued = false;        // a dispatcher callback is queued
  };

  ScreenLog();
  ~ScreenLog() override;
  ScreenLog(const ScreenLog&) = delete;
  ScreenLog& operator=(const ScreenLog&) = delete;

  // The process-wide logger; empty until the first ScreenLog is created.
  [[nodiscard]] static std::shared_ptr<CallbackLogger> Logger();

  [[nodiscard]] Pending PendingLines() const;

  // The log line that stands for `dropped` lines the log could not show (its message part).
  [[nodiscard]] static std::string DroppedNote(std::uint64_t dropped);

 protected:
  void WhenCreated() override;

 private:
  struct Pipe;

  std::shared_ptr<Pipe> pipe_;
};

}  // namespace creel
