#include "diagnostics/screen_log.h"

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

}  // namespace

ScreenLog::ScreenLog() : target_(std::make_shared<Target>(Target{this})) {}

ScreenLog::~ScreenLog() { target_->owner = nullptr; }

std::shared_ptr<CallbackLogger> ScreenLog::Logger() {
  SharedLogger& shared = Shared();
  std::lock_guard lock(shared.mutex);
  return shared.logger;
}

void ScreenLog::WhenCreated() {
  // Lines written from other threads need a dispatcher; make sure it exists while we are on the
  // main thread.
  (void)Loom::Current();

  auto logger = std::make_shared<CallbackLogger>(
      [target = target_](const std::string& line) {
        // Writer's thread: hand the line to the main thread, nothing else. Without a current
        // dispatcher this throws and the logger drops the line.
        Loom::QueueOnMainThread([target, line] {
          if (target->owner != nullptr) target->owner->ShowLine(line);
        });
      });
  SharedLogger& shared = Shared();
  std::lock_guard lock(shared.mutex);
  shared.logger = std::move(logger);
}

void ScreenLog::ShowLine(const std::string& line) {
  if (text_Log == nullptr) throw std::logic_error("ScreenLog: the scene gave no text_Log log");
  text_Log->AddLine(line);
}

}  // namespace creel
