// ScreenLog: the on-screen log component. Its creation hook makes the process-wide logger (a
// CallbackLogger) and stores it in the static Logger, replacing any earlier one. Each line the
// logger writes, on whatever thread, is queued through the main-thread dispatcher (Loom) and at
// the next frame put on top of text_Log: the line log lists the entries newest first, keeps the
// newest 200 and cuts each to 1,000 characters.
//
// Ownership: the scene supplies text_Log (not owned). Logger is shared: whoever took it (the TCP
// layer) may keep writing to it after a later ScreenLog replaced it; its lines still go to the
// label of the component that made it, and are dropped once that component is gone.
// A line written while no dispatcher is current is lost; the writer sees no failure.
// Threads: Logger() and writing to the logger from any thread; the hooks and the label on the
// main thread only.
#pragma once

#include <memory>
#include <string>

#include "diagnostics/callback_logger.h"
#include "host/component.h"
#include "host/widgets.h"

namespace creel {

class ScreenLog : public host::Component {
 public:
  host::LineLog* text_Log = nullptr;

  ScreenLog();
  ~ScreenLog() override;

  // The process-wide logger; empty until the first ScreenLog is created.
  [[nodiscard]] static std::shared_ptr<CallbackLogger> Logger();

 protected:
  void WhenCreated() override;

 private:
  // Puts one line on top of the log (main thread). Throws when the scene gave no log.
  void ShowLine(const std::string& line);

  // Which component a line goes to; cleared when the component goes, so that lines written to an
  // old logger afterwards are dropped. Read and written on the main thread only.
  struct Target {
    ScreenLog* owner = nullptr;
  };
  std::shared_ptr<Target> target_;
};

}  // namespace creel
