// AutoBackup: the backups of the catch log that are made without asking (logbook/backup.h), and
// the backup folder setting they copy each new set into.
//
// Before a change of the log (a save, a correction, a removal, a catch put back from the trash, an
// undo): BeforeChange makes the day's backup unless one was made today. Before a change that
// replaces or drops much at once (an import, emptying the trash): BeforeBigChange makes the day's
// backup and then an event backup. Both give a line for the screen when something went wrong (the
// backup failed, or only its copy into the backup folder did) and the empty text when all went
// well (a failure also goes to the console log, as an information line: the change that follows
// reports its own failure as the error); they never throw for the backup's sake, so that the change
// itself is the caller's to decide: the app saves anyway and shows the line, except before emptying
// the trash, which is refused when its backup could not be made (see the screen layout).
//
// Every backup call of the app on a save directory takes Lock() for its whole duration, so that
// a backup asked for on the user panel (on a worker) and one made before a save (on the main
// thread) never run at once (the logbook leaves that to its caller).
//
// BackupFolderSetting: the second folder, stored in "Settings.ini" (section "backup", key
// "folder"); Check says whether a typed folder can be used (it exists and is a folder, writable,
// and not the save directory's own backup folder). Mirror gives the folder stored for a save
// directory (read once, then kept until Forget).
//
// Ownership: plain functions; the folder setting is kept process-wide per save directory.
// Threads: any thread (the folder cache and the lock are guarded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/text.h"
#include "logbook/backup.h"

namespace creel {

struct BackupFolderSetting {
  static constexpr const char* kSection = "backup";
  static constexpr const char* kKey = "folder";
  // Far more than any folder name a person types.
  static constexpr std::size_t kMaxLength = 1024;

  // The folder to store for a typed name (spaces around it ignored), or none with `why` set to
  // one line. An empty text is not a folder (the caller decides what empty means).
  [[nodiscard]] static std::optional<std::string> Check(std::string_view typed,
                                                        const std::string& saveDir,
                                                        std::string& why);
};

class AutoBackup {
 public:
  // Serialises the app's backup calls on its save directories.
  [[nodiscard]] static std::mutex& Lock();

  // The backup folder stored for saveDir (none: none stored, or the settings cannot be read).
  [[nodiscard]] static std::optional<std::string> Mirror(const std::string& saveDir);
  // Drops what Mirror kept for saveDir (after the setting was saved).
  static void Forget(const std::string& saveDir);

  // The day's backup before a change; a line when it (or its copy) failed, else an empty text.
  [[nodiscard]] static host::NamedText BeforeChange(const std::string& saveDir);
  // The day's backup and an event backup before a large change; as BeforeChange. `made` tells
  // whether the local backup itself was made (or there was no log to back up).
  [[nodiscard]] static host::NamedText BeforeBigChange(const std::string& saveDir, bool& made);

  // One line for a backup's copy into the backup folder that failed.
  [[nodiscard]] static host::NamedText MirrorLine(const logbook::BackupError& why);
  // The short reason of any failure of a backup call, for the screen: in Chinese (Reason) and
  // named for the reader's language (ReasonText; its Chinese() is Reason).
  [[nodiscard]] static std::string Reason(const std::exception& failure);
  [[nodiscard]] static host::NamedText ReasonText(const std::exception& failure);
  // A backup error named: its kind's text with its path and the system's words (its Chinese() is
  // what() of the error).
  [[nodiscard]] static host::NamedText ErrorText(const logbook::BackupError& error);

  // Seconds since the epoch, as the backups read them.
  [[nodiscard]] static std::int64_t Now();
};

}  // namespace creel
