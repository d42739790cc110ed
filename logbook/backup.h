// Backups of the catch log: dated, byte-for-byte copies of "FishRecord.ini" (and "FishTrash.ini"
// when there is one) in the folder "backups" of the save directory, each copy with a SHA-256
// sidecar, kept in bounded numbers, listed newest first, previewed, restored and merged.
//
// A backup set is named by when it was made (UTC) and why: "FishRecord.20270103-190512.daily.ini"
// with "FishRecord.20270103-190512.daily.ini.sha256" beside it, and the trash copy
// "FishTrash.20270103-190512.daily.ini" with its own sidecar; a second set in the same second
// gets "-2", "-3", ... after the time. A sidecar reads as `sha256sum -c` expects, after one
// comment line that gives the backup format:
//     # creel backup 1
//     <64 hex digits>  FishRecord.20270103-190512.daily.ini
// Each file is written to a temporary name, synced and renamed into place; the log's sidecar is
// written last, so a set is whole exactly when it has one: a crash while backing up leaves the
// older sets and the log as they were, and the pieces of the unfinished set are removed by the
// next backup once they are a minute old.
//
// Kept: the newest 14 daily and the newest 10 event sets; then, oldest first, sets are dropped
// while all of them together take more than max(4 x the log's size, 64 MiB). The set just made
// is never dropped.
//
// A restore verifies the set, first backs up the log as it is (so the restore itself can be
// undone), then replaces the log with the set's bytes in one atomic replace under the log's
// inter-process lock. Record numbers are never reused: when the restored counter "[rawdata]
// count" would lie below a number the log or the trash has used, it is raised to that number
// (then the file differs from the copy in that one value). The trash is left as it is.
//
// Failures throw BackupError with a one-line message for the screen (Chinese, as the UI's) and,
// beside it, what failed (its kind), the path it names and the system's own words, so that a
// screen can say it in another language; the log is never written by a failing call. Copies to a
// second folder (a folder a sync tool keeps) never fail the local backup: their failure is
// returned in BackupResult::mirrorError.
//
// Ownership: plain values; nothing is held past a call.
// Threads: any thread, typically a worker; calls on one save directory are serialised by the
// caller within a process (two processes may back up at once: names never collide).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace creel::logbook {

class BackupError : public std::runtime_error {
 public:
  // What failed; the message (Message) for each, with its path P and the system's words D.
  enum class Kind {
    kOpen,             // "无法打开「P」：D"
    kRead,             // "无法读取「P」：D"
    kNotRegular,       // "「P」不是普通文件"
    kTooLarge,         // "「P」太大，无法读取"
    kWrite,            // "无法写入「P」：D"
    kNotFolder,        // "「P」不是文件夹"
    kCreateFolder,     // "无法创建文件夹「P」：D"
    kReadFolder,       // "无法读取文件夹「P」：D"
    kNoChecksum,       // "备份「P」缺少校验文件"
    kBadChecksum,      // "备份「P」的校验文件已损坏"
    kNewer,            // "备份「P」来自更新版本的 Creel，无法读取"
    kDamaged,          // "备份「P」已损坏（校验和不符）"
    kGone,             // "备份「P」已不存在"
    kMissing,          // "「P」不存在"
    kFolderUnusable,   // "备份文件夹「P」无法使用：D"
    kFolderNotFolder,  // "备份文件夹「P」不是文件夹"
    kRestore,          // "无法恢复：D"
    kScratchLost,      // "无法恢复：临时文件丢失"
    kImport,           // "无法导入备份：D"
  };

  BackupError(Kind kind, std::string path, std::string detail = {});

  [[nodiscard]] Kind What() const noexcept { return kind_; }
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }
  [[nodiscard]] const std::string& Detail() const noexcept { return detail_; }
  // The message of a kind with its path and the system's words (what() of such an error).
  [[nodiscard]] static std::string Message(Kind kind, const std::string& path,
                                           const std::string& detail);

 private:
  Kind kind_;
  std::string path_;
  std::string detail_;
};

enum class BackupKind {
  Daily,  // before the first change of a day
  Event,  // before an import, restore, emptying of the trash, removal of several catches, or asked
};

struct BackupPolicy {
  std::size_t dailyKept = 14;
  std::size_t eventKept = 10;
  std::uint64_t budgetFactor = 4;                         // x the log's size
  std::uint64_t minimumBudget = std::uint64_t{64} << 20;  // bytes
};

// One whole backup set.
struct BackupSet {
  std::string id;         // "20270103-190512.daily" (the part between "FishRecord." and ".ini")
  std::int64_t time = 0;  // when it was made, seconds since the epoch
  BackupKind kind = BackupKind::Daily;
  std::string logFile;                   // path of the log's copy
  std::optional<std::string> trashFile;  // path of the trash's copy, when the trash was there
  std::uint64_t bytes = 0;               // the copies' sizes together

  friend bool operator==(const BackupSet&, const BackupSet&) = default;
};

struct BackupResult {
  std::optional<BackupSet> set;            // none: there was no log to back up
  std::optional<BackupError> mirrorError;  // why the copy into the second folder failed
};

// The copies and what they hold, after their checksums were verified.
struct BackupContents {
  std::string log;
  std::optional<std::string> trash;
  std::size_t catches = 0;  // records in the log's copy
};

// "what a restore would do": the number of catches after it, and how many of them the log does not
// hold now (more) and how many the log holds now that it would not (fewer). A catch is the same
// when its number, name, date, weight and note are.
struct RestorePreview {
  std::size_t after = 0;
  std::size_t more = 0;
  std::size_t fewer = 0;
  friend bool operator==(const RestorePreview&, const RestorePreview&) = default;
};

// "<saveDir>/backups".
[[nodiscard]] std::string BackupFolder(const std::string& saveDir);

// Backs up the log (and the trash) of `saveDir` now, `now` being seconds since the epoch, then
// keeps the sets within the policy. No log file: nothing is made (set is none). `mirror`, when
// given, is a second folder into which the new set is also copied.
BackupResult MakeBackup(const std::string& saveDir, BackupKind kind, std::int64_t now,
                        const std::optional<std::string>& mirror = std::nullopt,
                        const BackupPolicy& policy = {});

// Makes a daily backup unless one was made on the local calendar day of `now`. Cheap after the
// first call of a day in this process (no file system access). Gives what MakeBackup gave, or
// none when no backup was needed.
std::optional<BackupResult> EnsureDailyBackup(
    const std::string& saveDir, std::int64_t now,
    const std::optional<std::string>& mirror = std::nullopt, const BackupPolicy& policy = {});

// Every whole set of `saveDir`, newest first. A missing folder has none.
[[nodiscard]] std::vector<BackupSet> ListBackups(const std::string& saveDir);

// Reads a set's copies and verifies them against their sidecars; throws BackupError when a copy
// is missing, not a regular file, over the store's size limit, truncated or damaged, or its
// sidecar is of a newer backup format.
[[nodiscard]] BackupContents ReadBackup(const BackupSet& set);

// What restoring `set` over the log of `saveDir` would do.
[[nodiscard]] RestorePreview PreviewRestore(const std::string& saveDir, const BackupSet& set);

// Restores `set` over the log of `saveDir` (see above). Gives the event backup of the log as it
// was, which restores it again.
BackupResult RestoreBackup(const std::string& saveDir, const BackupSet& set, std::int64_t now,
                           const std::optional<std::string>& mirror = std::nullopt,
                           const BackupPolicy& policy = {});

// Adds to the log every catch of the backup file `file` (any catch log document, a set's copy or
// one from a second folder) that the log does not hold yet (same name, date, weight and note), as
// new records, in one save: all or none. When the file has a sidecar beside it, it must match.
// Backs the log up first (an event set) when anything is to be added. Gives the number added;
// `mirrorError`, when given, is set to why that backup's copy into `mirror` failed (else none).
std::size_t MergeBackupFile(const std::string& saveDir, const std::string& file, std::int64_t now,
                            const std::optional<std::string>& mirror = std::nullopt,
                            const BackupPolicy& policy = {},
                            std::optional<BackupError>* mirrorError = nullptr);

}  // namespace creel::logbook
