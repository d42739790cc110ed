/*
 * Makes the backups wanted before the catch log changes and reports their failures as text instead
 * of throwing. BeforeChange and BeforeBigChange look up the second folder with Mirror, take
 * Lock(), call the logbook and turn a std::exception or a failed copy into a line for the screen.
 * Mirror reads the setting once per save directory into a process-wide map with a mutex of its
 * own, so whoever saves a new folder has to call Forget afterwards. Neither mutex is recursive: a
 * caller that holds Lock() must not call BeforeChange or BeforeBigChange.
 */
#include "screens/auto_backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>

#include "host/console_log.h"
#include "screens/app_settings.h"
#include "screens/records_panel.h"

namespace creel {
namespace {

std::mutex mirrorMutex;
// The inner optional keeps two cases apart: no entry means the setting has not been read yet, an
// entry without a value means no folder is in use. Touch the map only with mirrorMutex held.
std::map<std::string, std::optional<std::string>>& Mirrors() {
  static std::map<std::string, std::optional<std::string>> mirrors;
  return mirrors;
}

}  // namespace

std::optional<std::string> BackupFolderSetting::Check(std::string_view typed,
                                                      const std::string& saveDir,
                                                      std::string& why) {
  why.clear();
  const std::string_view text = TrimSettingText(typed);
  if (text.empty()) {
    why = host::Tr("请填写备份文件夹。");
    return std::nullopt;
  }
  if (text.size() > kMaxLength) {
    why = host::Tr("文件夹名太长。");
    return std::nullopt;
  }
  const std::string folder(text);
  // The system calls below take c_str(), which ends at the first zero byte, so a name with one
  // inside would be tested as a shorter path than the one stored. front() needs the empty text to
  // have returned already.
  if (folder.find('\0') != std::string::npos || folder.front() != '/') {
    why = host::Tr("请填写完整的文件夹路径（以 / 开头）。");
    return std::nullopt;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    why = errno == ENOENT ? host::Tr("这个文件夹不存在。") : host::Tr("无法使用这个文件夹。");
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode)) {
    why = host::Tr("这不是文件夹。");
    return std::nullopt;
  }
  // On POSIX, adding a file to a folder takes both rights: write to change its entries and search
  // (X_OK) to reach them.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    why = host::Tr("没有写入这个文件夹的权限。");
    return std::nullopt;
  }
  std::error_code ignored;
  // equivalent compares what the paths lead to, not their spelling, so a symbolic link to the save
  // directory is recognised too. When a path cannot be examined, such as a backup folder that does
  // not exist yet, the result is false and the typed folder is accepted.
  if (std::filesystem::equivalent(folder, logbook::BackupFolder(saveDir), ignored) ||
      std::filesystem::equivalent(folder, saveDir, ignored)) {
    why = host::Tr("请选另一个文件夹：这是应用自己存放记录和备份的文件夹。");
    return std::nullopt;
  }
  return folder;
}

std::mutex& AutoBackup::Lock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string> AutoBackup::Mirror(const std::string& saveDir) {
  {
    // The guard ends with this block, so the settings file is read without the mutex and lookups
    // for other save directories do not wait for the disk.
    const std::lock_guard<std::mutex> guard(mirrorMutex);
    const auto it = Mirrors().find(saveDir);
    if (it != Mirrors().end()) return it->second;
  }
  AppSettings::ReadProblem problem = AppSettings::ReadProblem::None;
  std::optional<std::string> folder = AppSettings(saveDir).ReadText(
      BackupFolderSetting::kSection, BackupFolderSetting::kKey, problem);
  if (folder && TrimSettingText(*folder).empty()) folder.reset();
  const std::lock_guard<std::mutex> guard(mirrorMutex);
  Mirrors()[saveDir] = folder;
  return folder;
}

void AutoBackup::Forget(const std::string& saveDir) {
  const std::lock_guard<std::mutex> guard(mirrorMutex);
  Mirrors().erase(saveDir);
}

std::int64_t AutoBackup::Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

host::NamedText AutoBackup::MirrorLine(const logbook::BackupError& why) {
  return host::TrArgs("本机的备份已做好，但没能复制到备份文件夹：%1。", {ErrorText(why)});
}

std::string AutoBackup::Reason(const std::exception& failure) {
  if (dynamic_cast<const logbook::BackupError*>(&failure) != nullptr) return failure.what();
  return LogFailureReason(failure);
}

host::NamedText AutoBackup::ReasonText(const std::exception& failure) {
  if (const auto* backup = dynamic_cast<const logbook::BackupError*>(&failure)) {
    return ErrorText(*backup);
  }
  return host::Named(LogFailureReason(failure));
}

host::NamedText AutoBackup::ErrorText(const logbook::BackupError& error) {
  using Kind = logbook::BackupError::Kind;
  const std::string& path = error.Path();
  const std::string& detail = error.Detail();
  host::NamedText text;
  // There is no default case: a kind without a case leaves `text` empty, and the comparison after
  // the switch then falls back to the error's own words.
  switch (error.What()) {
    case Kind::kOpen:
      text = host::TrArgs("无法打开「%1」：%2", {path, detail});
      break;
    case Kind::kRead:
      text = host::TrArgs("无法读取「%1」：%2", {path, detail});
      break;
    case Kind::kNotRegular:
      text = host::TrArgs("「%1」不是普通文件", {path});
      break;
    case Kind::kTooLarge:
      text = host::TrArgs("「%1」太大，无法读取", {path});
      break;
    case Kind::kWrite:
      text = host::TrArgs("无法写入「%1」：%2", {path, detail});
      break;
    case Kind::kNotFolder:
      text = host::TrArgs("「%1」不是文件夹", {path});
      break;
    case Kind::kCreateFolder:
      text = host::TrArgs("无法创建文件夹「%1」：%2", {path, detail});
      break;
    case Kind::kReadFolder:
      text = host::TrArgs("无法读取文件夹「%1」：%2", {path, detail});
      break;
    case Kind::kNoChecksum:
      text = host::TrArgs("备份「%1」缺少校验文件", {path});
      break;
    case Kind::kBadChecksum:
      text = host::TrArgs("备份「%1」的校验文件已损坏", {path});
      break;
    case Kind::kNewer:
      text = host::TrArgs("备份「%1」来自更新版本的 Creel，无法读取", {path});
      break;
    case Kind::kDamaged:
      text = host::TrArgs("备份「%1」已损坏（校验和不符）", {path});
      break;
    case Kind::kGone:
      text = host::TrArgs("备份「%1」已不存在", {path});
      break;
    case Kind::kMissing:
      text = host::TrArgs("「%1」不存在", {path});
      break;
    case Kind::kFolderUnusable:
      text = host::TrArgs("备份文件夹「%1」无法使用：%2", {path, detail});
      break;
    case Kind::kFolderNotFolder:
      text = host::TrArgs("备份文件夹「%1」不是文件夹", {path});
      break;
    case Kind::kRestore:
      text = host::TrArgs("无法恢复：%1", {detail});
      break;
    case Kind::kScratchLost:
      text = host::TrArgs("无法恢复：临时文件丢失", {});
      break;
    case Kind::kImport:
      text = host::TrArgs("无法导入备份：%1", {detail});
      break;
  }
  // A text that does not say what the error says (a kind added without its text here) is
  // shown as the error says it.
  if (text.Chinese() != error.what()) {
    return host::Named(error.what());
  }
  return text;
}

host::NamedText AutoBackup::BeforeChange(const std::string& saveDir) {
  try {
    // Looked up before Lock() is taken, so a first read of the settings file does not hold up
    // another backup.
    const std::optional<std::string> mirror = Mirror(saveDir);
    const std::lock_guard<std::mutex> guard(Lock());
    const std::optional<logbook::BackupResult> made =
        logbook::EnsureDailyBackup(saveDir, Now(), mirror);
    if (made && made->mirrorError) return MirrorLine(*made->mirrorError);
    return {};
  } catch (const std::exception& failure) {
    host::ConsoleLog::Info(std::string("the daily backup was not made: ") + failure.what());
    return host::TrArgs("自动备份失败：%1。", {ReasonText(failure)});
  }
}

host::NamedText AutoBackup::BeforeBigChange(const std::string& saveDir, bool& made) {
  made = false;
  try {
    const std::optional<std::string> mirror = Mirror(saveDir);
    const std::lock_guard<std::mutex> guard(Lock());
    // One time for both sets: read twice, the clock could pass midnight between the calls and date
    // them on different days.
    const std::int64_t now = Now();
    const std::optional<logbook::BackupResult> daily =
        logbook::EnsureDailyBackup(saveDir, now, mirror);
    const logbook::BackupResult event =
        logbook::MakeBackup(saveDir, logbook::BackupKind::Event, now, mirror);
    // Reached only when both calls returned. If the daily backup throws, the event backup is not
    // tried and `made` stays false; a failed copy alone leaves it true.
    made = true;
    if (event.mirrorError) return MirrorLine(*event.mirrorError);
    // At most one line is returned: the daily backup's failed copy is reported only when the event
    // backup's copy gave no error.
    if (daily && daily->mirrorError) return MirrorLine(*daily->mirrorError);
    return {};
  } catch (const std::exception& failure) {
    host::ConsoleLog::Info(std::string("the backup before a change was not made: ") +
                           failure.what());
    return host::TrArgs("自动备份失败：%1。", {ReasonText(failure)});
  }
}

}  // namespace creel
