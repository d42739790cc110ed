/*
 * Runs the trash recovery on the catch log once, at creation, and keeps its outcome.
 */
#include "screens/log_recovery.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "host/console_log.h"
#include "host/platform.h"

namespace creel {

void LogRecovery::WhenCreated() {
  const std::string save = host::Paths::PersistentData() + "/Save";
  // With an error code, a failed check reads as no directory instead of throwing.
  std::error_code ignored;
  if (!std::filesystem::is_directory(save, ignored)) return;
  result_ = logbook::RecoverTrash(save + "/FishRecord.ini");
}

}  // namespace creel
