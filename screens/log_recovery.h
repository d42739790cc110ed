// LogRecovery: at start, before anything shows the catch log, finishes a removal or a restore
// that a crash or kill left half done (logbook::RecoverTrash: what the trash entries say the
// person last asked for). Runs in its creation hook, which the engine calls before any panel is
// shown; on a first start (no save directory yet) there is nothing to finish. A failure (a log
// locked by another process, a trash that is not a regular file) goes to the console log and
// leaves both files as they are.
//
// Ownership: nothing beyond its call. Threads: main thread only.
#pragma once

#include "host/component.h"
#include "logbook/catch_trash.h"

namespace creel {

class LogRecovery : public host::Component {
 public:
  // What the start-up recovery did (all zero until it ran, or when there was nothing to do).
  [[nodiscard]] const logbook::TrashRecovery& Result() const noexcept { return result_; }

 protected:
  void WhenCreated() override;

 private:
  logbook::TrashRecovery result_;
};

}  // namespace creel
