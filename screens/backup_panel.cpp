/*
 * Shows the stored backups and runs backup, restore, undo and import on them, and edits the second
 * folder that new backups are copied to. The list and the actions share one BackgroundJob: Refresh
 * reads the list, Run starts an action, and an action asked for during a list read cancels it and
 * waits in queued_ until AfterList. Work on the worker thread uses copies and takes
 * AutoBackup::Lock() around logbook calls; its result returns in a std::any to a handler on the
 * main thread, which alone touches the labels and members. A restore goes from AskRestore through
 * pending_ to ConfirmRestore, and leaves undo_ for UndoRestore. The folder panel checks the field
 * whenever its text changes and saves on a click.
 */
#include "screens/backup_panel.h"

#include <sys/stat.h>

#include <charconv>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "host/console_log.h"
#include "host/file_chooser.h"
#include "host/platform.h"
#include "host/text.h"
#include "host/view_props.h"
#include "logbook/catch_log.h"
#include "screens/app_settings.h"
#include "screens/auto_backup.h"
#include "screens/records_panel.h"
#include "screens/required.h"

namespace creel {
namespace {
using screens_detail::Required;

// The cast cuts off instead of rounding: 0.999 gives 99%, so 100% appears only when the whole
// fraction is reported.
std::string Percent(double fraction) {
  return std::to_string(static_cast<int>(fraction * 100.0)) + "%";
}

// A fixed text (named with host::Tr) as an argument of another, translated with it.

// `failed` (a named text whose %1 is the reason) with the failure's reason put in.
host::NamedText FailedText(const char* failed, const std::exception& error) {
  return host::TrArgs(failed, {AutoBackup::ReasonText(error)});
}

// The one line of a failure, and its error line on the console log (what `failed` says before
// its reason, then the failure's own words).
host::NamedText FailureLine(std::exception_ptr failure, const char* failed) {
  const std::string_view source(failed);
  // For "备份失败：%1。" the prefix is "备份失败：". Without a %1, find gives npos and substr takes the whole
  // text.
  const std::string prefix(source.substr(0, source.find("%1")));
  try {
    // Throwing it again is the way to get at the type behind an exception_ptr. The pointer must
    // not be null; BackgroundJob calls its failed handler only with an error set.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    host::ConsoleLog::Error("backup: " + prefix + error.what());
    return FailedText(failed, error);
  } catch (...) {
    host::ConsoleLog::Error("backup: " + prefix + "an unknown failure");
    return host::TrArgs(failed, {host::Named(host::Tr("无法读写备份"))});
  }
}

// "正在备份… 45%" and "已取消备份。" for what a job does.
host::NamedText Progress(const std::string& doing, const std::string& percent) {
  // `doing` is compared with the exact words the callers give to Run. An action added there needs
  // its sentence here and in Cancelled, or it gets the one put together at the end.
  if (doing == "备份") return host::TrArgs("正在备份… %1", {percent});
  if (doing == "比较") return host::TrArgs("正在比较… %1", {percent});
  if (doing == "撤销恢复") return host::TrArgs("正在撤销恢复… %1", {percent});
  if (doing == "恢复") return host::TrArgs("正在恢复… %1", {percent});
  if (doing == "导入") return host::TrArgs("正在导入… %1", {percent});
  return host::Named("正在" + doing + "… " + percent);
}

host::NamedText Cancelled(const std::string& doing) {
  if (doing == "备份") return host::Named(host::Tr("已取消备份。"));
  if (doing == "比较") return host::Named(host::Tr("已取消比较。"));
  if (doing == "撤销恢复") return host::Named(host::Tr("已取消撤销恢复。"));
  if (doing == "恢复") return host::Named(host::Tr("已取消恢复。"));
  if (doing == "导入") return host::Named(host::Tr("已取消导入。"));
  return host::Named("已取消" + doing + "。");
}

host::NamedText KindText(logbook::BackupKind kind) {
  return host::Named(kind == logbook::BackupKind::Daily ? host::Tr("每日备份")
                                                        : host::Tr("手动或操作前的备份"));
}

// What a backup call gave, for the status line: nothing, or the failed copy's line.
host::NamedText MirrorNote(const logbook::BackupResult& result) {
  return result.mirrorError ? AutoBackup::MirrorLine(*result.mirrorError) : host::NamedText{};
}

// Why a backup cannot be restored, at most 200 characters: named, or when it is longer (a long
// path), the Chinese cut as it is.
constexpr std::size_t kProblemCharacters = 200;
host::NamedText ProblemText(const BackupPanel::Row& row) {
  // The text fits when cutting it changes nothing, so no characters have to be counted here.
  if (host::CutText(row.problemText.Chinese(), kProblemCharacters) == row.problemText.Chinese()) {
    return row.problemText;
  }
  return host::Named(host::CutText(row.problem, kProblemCharacters));
}

// `text` followed by `more` (the sentences of a note).
host::NamedText Then(host::NamedText text, host::NamedText more) {
  // Joined as arguments and not as strings, so that each part stays a named text and is translated
  // on its own.
  return host::TrArgs("%1%2", {std::move(text), std::move(more)});
}

// Carries a restore's outcome from the worker to the main thread. The any_cast in the done handler
// must name exactly this type, or it throws std::bad_any_cast.
struct Restored {
  logbook::BackupResult before;  // the log as it was
  std::size_t catches = 0;       // in the log now
  host::NamedText note;          // a copy that failed
};

// The outcome of an import. `note` can hold a line even when `added` is 0, because the day's
// backup is made before the merge.
struct Merged {
  std::size_t added = 0;
  host::NamedText note;
};

}  // namespace

std::string BackupTimeText(std::int64_t time) {
  const auto t = static_cast<std::time_t>(time);
  std::tm local{};
  // localtime_r fills the caller's struct, while localtime shares one buffer between threads. The
  // text is in the device's time zone, and a year of four digits makes it 16 characters, well
  // within the buffer.
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Units go in steps of 1024 with one decimal: 1023 gives "1023 B", 1536 gives "1.5 KB" and 3145728
// (3072 KiB) gives "3.0 MB".
std::string BackupSizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // With a point whatever the process's locale.
  const double kib = static_cast<double>(bytes) / 1024.0;
  const bool mib = kib >= 1024.0;
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, mib ? kib / 1024.0 : kib,
                                          std::chars_format::fixed, 1);
  if (error != std::errc()) return std::to_string(bytes) + " B";
  return std::string(text, end) + (mib ? " MB" : " KB");
}

std::string RestorePreviewText(const logbook::RestorePreview& preview) {
  return "恢复后有 " + std::to_string(preview.after) + " 条渔获：比现在多 " +
         std::to_string(preview.more) + " 条、少 " + std::to_string(preview.fewer) + " 条";
}

// Keep this the same string as in BackupFolderPanel: AutoBackup keeps the folder under the path as
// spelled, so a Forget there has to hit the entry that Mirror uses for this panel.
void BackupPanel::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void BackupPanel::WhenEnabled() {
  Required(confirmCard, "BackupPanel.confirmCard").SetShown(false);
  // A preview from an earlier visit may no longer match the log, so the person has to ask for the
  // restore again.
  pending_.reset();
  // After a restore the person may look at the log and come back to undo it, as long as the log
  // has not changed since (the undo would drop that change without asking).
  if (undo_ && LogStamp() != undoStamp_) undo_.reset();
  if (!undo_) Required(statusText, "BackupPanel.statusText").Owner().SetShown(false);
  Required(undoButton, "BackupPanel.undoButton").SetShown(undo_.has_value() && !job_.Running());
  ShowBusy(job_.Running());
  Refresh();
}

// A mark for telling whether the log file is still the one a restore left. It is only compared for
// equality, never read back; a file that stat cannot find gives the empty string.
std::string BackupPanel::LogStamp() const {
  struct stat info {};
  if (::stat((path + "/FishRecord.ini").c_str(), &info) != 0) return {};
  // Size and time alone could match after a quick rewrite of equal length. The inode number also
  // changes the mark when another file has been put in the log's place.
  return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ino);
}

void BackupPanel::WhenDisabled() {
  pending_.reset();
  // A job that can still stop does (the list, a preview); a restore or merge goes on.
  job_.Cancel();
}

// Outcomes normally arrive through a Poll queued by the worker. When the dispatcher cannot take
// that one, this call hands the outcome over; without it the panel would stay busy.
void BackupPanel::EachFrame() { job_.Poll(); }

void BackupPanel::Say(const std::string& text) { Say(host::Named(text)); }

void BackupPanel::Say(host::NamedText text) {
  host::TextLabel& status = Required(statusText, "BackupPanel.statusText");
  status.SetText(std::move(text));
  // Shown again on each call because WhenEnabled and AskRestore hide the label.
  status.Owner().SetShown(true);
}

void BackupPanel::ShowBusy(bool busy) {
  if (cancelButton != nullptr) cancelButton->SetShown(busy);
}

// Starts an action, or keeps it until the list read has stopped; both return true. False means it
// was refused or no run could be started, and the status line already says so. `failed` is kept as
// a pointer until the run ends, so it must be a text that lives that long, with %1 for the reason.
bool BackupPanel::Run(const std::string& doing, std::function<std::any(JobProgress&)> work,
                      std::function<void(std::any&)> done, const char* failed, bool cancellable) {
  if (job_.Running()) {
    if (!listing_) {
      Say(host::Tr("请等上一个操作完成。"));
      return false;
    }
    // The list can wait: it stops, this starts, and the list is read again after it.
    queued_ = [this, doing, work = std::move(work), done = std::move(done), failed,
               cancellable]() mutable {
      (void)Run(doing, std::move(work), std::move(done), failed, cancellable);
    };
    // This only asks. The list ends as cancelled, or as done or failed if it was past its last
    // check, and each of those handlers calls AfterList, which starts the queued action.
    job_.Cancel();
    return true;
  }
  BackgroundJob::Handlers handlers;
  handlers.progress = [this, doing](double fraction) { Say(Progress(doing, Percent(fraction))); };
  // Poll has already cleared the current run, so `done` may call Refresh and start a list at once.
  // The cancel button is hidden before that, because the new list shows it again.
  handlers.done = [this, done = std::move(done)](std::any& result) {
    ShowBusy(false);
    done(result);
    // Refresh clears again_ when it gets to start, so the list is not read a second time if `done`
    // has just asked for it.
    if (again_) Refresh();
  };
  handlers.failed = [this, failed](std::exception_ptr failure) {
    ShowBusy(false);
    Say(FailureLine(failure, failed));
    // Read again after a failure too: the action may have made the day's backup before the step
    // that failed.
    Refresh();
  };
  handlers.cancelled = [this, doing] {
    ShowBusy(false);
    Say(Cancelled(doing));
    if (again_) Refresh();
  };
  try {
    job_.Start(std::move(work), std::move(handlers));
  } catch (const std::exception& failure) {
    host::ConsoleLog::Error(std::string("backup: cannot start: ") + failure.what());
    Say(FailedText(failed, failure));
    return false;
  }
  // Work started with `cancellable` false gets no cancel button. It comes after Start, so a run
  // that could not start leaves the button as it was.
  ShowBusy(cancellable);
  return true;
}

void BackupPanel::Refresh() {
  if (path.empty())
    throw std::logic_error("the save directory is not known before the backups are created");
  // One run at a time: the request is only noted here, and the handlers of the current run look at
  // again_ when it ends.
  if (job_.Running()) {
    again_ = true;
    return;
  }
  again_ = false;
  const std::string saveDir = path;
  BackgroundJob::Handlers handlers;
  handlers.progress = [this](double fraction) {
    Required(summaryText, "BackupPanel.summaryText")
        .SetText(host::TrArgs("正在读取备份… %1", {Percent(fraction)}));
  };
  handlers.done = [this](std::any& result) {
    // Cleared before AfterList may start an action. Left set, that action would pass for a list
    // read, and the next click would cancel it instead of being refused.
    listing_ = false;
    ShowBusy(false);
    Show(std::any_cast<std::vector<Row>>(std::move(result)));
    AfterList();
  };
  handlers.failed = [this](std::exception_ptr failure) {
    listing_ = false;
    ShowBusy(false);
    Show({});
    Required(summaryText, "BackupPanel.summaryText")
        .SetText(FailureLine(failure, host::Tr("无法读取备份：%1。")));
    AfterList();
  };
  handlers.cancelled = [this] {
    listing_ = false;
    ShowBusy(false);
    AfterList();
  };
  std::function<std::any(JobProgress&)> work = [saveDir](JobProgress& progress) -> std::any {
    std::vector<logbook::BackupSet> sets;
    {
      // The lock is taken for the listing and then for each backup separately, so a save on the
      // main thread that needs its own backup waits for one read and not for the whole list.
      const std::lock_guard<std::mutex> guard(AutoBackup::Lock());
      sets = logbook::ListBackups(saveDir);
    }
    // The panel has a fixed number of row objects, so backups past the first kRows are neither
    // read nor shown.
    if (sets.size() > kRows) sets.resize(kRows);
    std::vector<Row> rows;
    rows.reserve(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
      progress.ThrowIfCancelled();
      // Counts the backups already read: with four sets the reports are 0, 0.25, 0.5 and 0.75.
      progress.Report(static_cast<double>(i) / static_cast<double>(sets.size()));
      Row row{sets[i], 0, {}};
      try {
        const std::lock_guard<std::mutex> guard(AutoBackup::Lock());
        row.catches = logbook::ReadBackup(sets[i]).catches;
      } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about this backup. Caught below, it would mark a
        // readable set as damaged, so it ends the whole list as a failure.
        throw;
      } catch (const std::exception& damaged) {
        // One unreadable backup does not end the list. Its row shows the reason and gets no
        // restore button, and AskRestore refuses any row with a problem.
        row.problem = AutoBackup::Reason(damaged);
        row.problemText = AutoBackup::ReasonText(damaged);
      }
      rows.push_back(std::move(row));
    }
    return rows;
  };
  try {
    job_.Start(std::move(work), std::move(handlers));
  } catch (const std::exception& failure) {
    host::ConsoleLog::Error(std::string("backup: cannot start: ") + failure.what());
    Required(summaryText, "BackupPanel.summaryText")
        .SetText(FailedText(host::Tr("无法读取备份：%1。"), failure));
    return;
  }
  // Set only after Start succeeded. The handlers that clear it run from a later Poll on this same
  // thread, so they cannot come before this line.
  listing_ = true;
  ShowBusy(true);
}

void BackupPanel::AfterList() {
  if (queued_) {
    // An action asked for while the list was read; it reads the list again when it is done.
    std::function<void()> next = std::move(queued_);
    // A moved-from std::function may still hold something. Emptying it before the call keeps a
    // later AfterList from running the same action twice.
    queued_ = nullptr;
    next();
    return;
  }
  if (again_) Refresh();
}

// Fills the row objects from the list and hides those left over. shown_ keeps the rows because
// AskRestore gets only an index into them. The parameter hides the member of the same name, hence
// this->rows below.
void BackupPanel::Show(std::vector<Row> rows) {
  shown_ = std::move(rows);
  for (std::size_t i = 0; i < kRows; ++i) {
    host::SceneObject& row = Required(this->rows[i], "BackupPanel.rows");
    row.SetShown(i < shown_.size());
    if (i >= shown_.size()) continue;
    const Row& shown = shown_[i];
    Required(rowTitles[i], "BackupPanel.rowTitles").SetText(BackupTimeText(shown.set.time));
    Required(rowDetails[i], "BackupPanel.rowDetails")
        .SetText(shown.problem.empty()
                     ? host::TrCount("%1 · %n 条渔获 · %2", static_cast<int>(shown.catches),
                                     {KindText(shown.set.kind), BackupSizeText(shown.set.bytes)})
                     : host::TrArgs("%1 · 不能恢复：%2",
                                    {KindText(shown.set.kind), ProblemText(shown)}));
    host::SceneObject& restore = Required(rowRestore[i], "BackupPanel.rowRestore");
    restore.SetShown(shown.problem.empty());
    // Each 恢复 says which backup it restores to a screen reader.
    restore.EditProps([&shown](host::ViewProps& props) {
      props.SetAccessibleName(host::TrArgs("恢复 %1 的备份", {BackupTimeText(shown.set.time)}));
    });
  }
  host::TextLabel& summary = Required(summaryText, "BackupPanel.summaryText");
  if (shown_.empty()) {
    summary.SetText(host::Tr("还没有备份。每天第一次改动渔获记录前会自动备份，也可以现在就备份。"));
  } else {
    summary.SetText(host::TrCount(
        "共 %n 个备份，最新的在最上面。保留最近 14 个每日备份和 10 个手动或操作前的备份。",
        static_cast<int>(shown_.size())));
  }
}

void BackupPanel::BackupNow() {
  const std::string saveDir = path;
  Required(confirmCard, "BackupPanel.confirmCard").SetShown(false);
  pending_.reset();
  (void)Run(
      "备份",
      [saveDir](JobProgress& progress) -> std::any {
        progress.Report(0.0);
        const std::optional<std::string> mirror = AutoBackup::Mirror(saveDir);
        const std::lock_guard<std::mutex> guard(AutoBackup::Lock());
        return logbook::MakeBackup(saveDir, logbook::BackupKind::Event, AutoBackup::Now(), mirror);
      },
      [this](std::any& result) {
        const auto made = std::any_cast<logbook::BackupResult>(std::move(result));
        // No set and no exception means that there was no log to back up, which is not a failure.
        if (!made.set) {
          Say(host::Tr("还没有渔获记录，没有可备份的内容。"));
        } else {
          Say(host::TrArgs("已备份（%1）。%2", {BackupTimeText(made.set->time), MirrorNote(made)}));
        }
        Refresh();
      },
      host::Tr("备份失败：%1。"), false);
}

void BackupPanel::AskRestore(std::size_t row) {
  if (row >= shown_.size() || !shown_[row].problem.empty()) return;
  // Copied now, because the list may be read again before the person confirms and the same index
  // could then mean another backup.
  const logbook::BackupSet set = shown_[row].set;
  const std::string saveDir = path;
  Required(confirmCard, "BackupPanel.confirmCard").SetShown(false);
  pending_.reset();
  (void)Run(
      "比较",
      [saveDir, set](JobProgress& progress) -> std::any {
        progress.Report(0.0);
        const std::lock_guard<std::mutex> guard(AutoBackup::Lock());
        return logbook::PreviewRestore(saveDir, set);
      },
      [this, set](std::any& result) {
        const auto preview = std::any_cast<logbook::RestorePreview>(result);
        // Set only when the preview has arrived and together with the card, so confirming applies
        // to the backup whose numbers are on the screen.
        pending_ = set;
        // Takes away the progress line of the comparison, which would otherwise stay beside the
        // question.
        Required(statusText, "BackupPanel.statusText").Owner().SetShown(false);
        Required(confirmText, "BackupPanel.confirmText")
            .SetText(
                host::TrArgs("恢复 %1 的备份？恢复后有 %2 条渔获：比现在多 %3 条、少 %4 "
                             "条。恢复前会先备份现在的记录，恢复后可以撤销。",
                             {BackupTimeText(set.time), host::Number(std::to_string(preview.after)),
                              host::Number(std::to_string(preview.more)),
                              host::Number(std::to_string(preview.fewer))}));
        Required(confirmCard, "BackupPanel.confirmCard").SetShown(true);
      },
      host::Tr("无法恢复：%1。"), true);
}

void BackupPanel::CancelRestore() {
  pending_.reset();
  Required(confirmCard, "BackupPanel.confirmCard").SetShown(false);
}

void BackupPanel::ConfirmRestore() {
  Required(confirmCard, "BackupPanel.confirmCard").SetShown(false);
  if (!pending_) return;
  logbook::BackupSet set = std::move(*pending_);
  // Emptied before the restore starts, so a second click on confirm finds nothing to do.
  pending_.reset();
  Restore(std::move(set), false);
}

void BackupPanel::UndoRestore() {
  if (!undo_) return;
  // Passes a copy: undo_ is cleared only when the undo has succeeded, so a failed one does not
  // lose the set.
  Restore(*undo_, true);
}

// Does both directions: an undo is a restore of the set that the earlier restore made of the log
// just before replacing it. Only the texts and what happens to undo_ differ.
void BackupPanel::Restore(logbook::BackupSet set, bool undoing) {
  const std::string saveDir = path;
  const bool started = Run(
      undoing ? "撤销恢复" : "恢复",
      [saveDir, set](JobProgress& progress) -> std::any {
        progress.Report(0.0);
        const std::optional<std::string> mirror = AutoBackup::Mirror(saveDir);
        const std::lock_guard<std::mutex> guard(AutoBackup::Lock());
        const std::int64_t now = AutoBackup::Now();
        Restored restored;
        // The day's backup is the log as the day found it; the restore's own backup (an event)
        // is the log as it is now.
        const std::optional<logbook::BackupResult> daily =
            logbook::EnsureDailyBackup(saveDir, now, mirror);
        progress.Report(0.2);
        restored.before = logbook::RestoreBackup(saveDir, set, now, mirror);
        progress.Report(0.9);
        restored.note = MirrorNote(restored.before);
        // The result has room for one note. The failed copy of the restore's own backup comes
        // first, the daily one's is used only when that note is empty.
        if (restored.note.source.empty() && daily) restored.note = MirrorNote(*daily);
        // Counted from the log as it now stands on disk, not taken from the preview, which may be
        // older.
        restored.catches = logbook::ReadCatchLog(saveDir + "/FishRecord.ini").size();
        return restored;
      },
      [this, set, undoing](std::any& result) {
        auto restored = std::any_cast<Restored>(std::move(result));
        const host::NamedText count =
            host::TrCount("现在有 %n 条渔获。", static_cast<int>(restored.catches));
        if (undoing) {
          undo_.reset();
          Say(host::TrArgs("已撤销恢复，记录回到了恢复前的样子：%1%2", {count, restored.note}));
        } else {
          undo_ = restored.before.set;
          // Taken as soon as the result arrives and before afterChange runs. WhenEnabled drops the
          // undo when the file no longer matches this stamp.
          undoStamp_ = LogStamp();
          Say(host::TrArgs("已恢复 %1 的备份：%2%3",
                           {BackupTimeText(set.time), count, restored.note}));
        }
        Required(undoButton, "BackupPanel.undoButton").SetShown(undo_.has_value());
        if (afterChange) afterChange();
        Refresh();
      },
      undoing ? host::Tr("撤销失败：%1。") : host::Tr("恢复失败：%1。"), false);
  // The button goes while the restore runs or waits behind the list; the done handler brings it
  // back if there is a set to undo to.
  if (started) Required(undoButton, "BackupPanel.undoButton").SetShown(false);
}

void BackupPanel::ChooseMerge() {
  // Asked before the file window opens, so nobody picks a file only to be refused. A list read
  // does not count, since Run can stop it.
  if (job_.Running() && !listing_) {
    Say(host::Tr("请等上一个操作完成。"));
    return;
  }
  // The open question compares a backup with the log before the import, so its numbers would no
  // longer hold.
  CancelRestore();
  if (!host::FileChooser::Installed()) {
    Say(host::Tr("导入失败：无法打开选择文件的窗口。"));
    return;
  }
  const std::string source =
      host::FileChooser::Ask({host::FileChooser::Purpose::kOpen, host::Tr("从备份导入"), "",
                              host::Tr("渔获记录或备份 (*.ini);;所有文件 (*)")});
  if (source.empty()) {
    Say(host::Tr("已取消导入。"));
    return;
  }
  const std::string saveDir = path;
  const std::string name = host::CutText(std::filesystem::path(source).filename().string(), 60);
  (void)Run(
      "导入",
      [saveDir, source](JobProgress& progress) -> std::any {
        progress.Report(0.0);
        const std::optional<std::string> mirror = AutoBackup::Mirror(saveDir);
        const std::lock_guard<std::mutex> guard(AutoBackup::Lock());
        const std::int64_t now = AutoBackup::Now();
        Merged merged;
        const std::optional<logbook::BackupResult> daily =
            logbook::EnsureDailyBackup(saveDir, now, mirror);
        if (daily) merged.note = MirrorNote(*daily);
        progress.Report(0.2);
        std::optional<logbook::BackupError> copyFailed;
        merged.added = logbook::MergeBackupFile(saveDir, source, now, mirror, {}, &copyFailed);
        // A failed copy from the merge replaces the note about the daily backup; only one of them
        // is shown.
        if (copyFailed) merged.note = AutoBackup::MirrorLine(*copyFailed);
        return merged;
      },
      [this, name](std::any& result) {
        const auto merged = std::any_cast<Merged>(std::move(result));
        // With nothing added the log's catches are the same, so afterChange is not called. The
        // list is still read again, since the day's backup may be new.
        if (merged.added == 0) {
          Say(host::TrArgs("%1 里的渔获都已在记录里，没有添加。%2", {name, merged.note}));
        } else {
          Say(host::TrCount("已从 %1 导入 %n 条渔获（已在记录里的没有重复添加）。%2",
                            static_cast<int>(merged.added), {name, merged.note}));
          if (afterChange) afterChange();
        }
        Refresh();
      },
      host::Tr("导入失败：%1。"), false);
}

void BackupFolderPanel::WhenCreated() {
  path = host::Paths::PersistentData() + "/Save";
  if (saveButton != nullptr) saveButton->SetEnabledWhen([this] { return SaveAllowed(); });
}

void BackupFolderPanel::WhenEnabled() {
  // Loaded on the first showing only, so text typed but not saved is still there when the panel is
  // opened again.
  if (!loaded_) Load();
}

void BackupFolderPanel::EachFrame() {
  // Validate stores the text in seen_, so the folder is checked here, with its calls to the file
  // system, only after the text has changed.
  if (Required(folderInput, "BackupFolderPanel.folderInput").Text() != seen_) Validate();
}

void BackupFolderPanel::Load() {
  loaded_ = true;
  AppSettings::ReadProblem problem = AppSettings::ReadProblem::None;
  // Read from the settings directly and not through AutoBackup::Mirror, which gives no reason when
  // the file cannot be read.
  stored_ =
      AppSettings(path).ReadText(BackupFolderSetting::kSection, BackupFolderSetting::kKey, problem);
  if (stored_ && stored_->find_first_not_of(" \t") == std::string::npos) stored_.reset();
  Required(folderInput, "BackupFolderPanel.folderInput").SetText(stored_.value_or(""));
  Validate();
  // Must follow Validate, which writes to the same label and would cover the problem.
  if (problem != AppSettings::ReadProblem::None) {
    Required(folderNote, "BackupFolderPanel.folderNote").SetText(AppSettings::ProblemText(problem));
  }
}

bool BackupFolderPanel::SaveAllowed() const {
  if (folderInput == nullptr) return false;
  const std::string& typed = folderInput->Text();
  std::optional<std::string> folder;
  if (typed.find_first_not_of(" \t") != std::string::npos) {
    std::string why;
    folder = BackupFolderSetting::Check(typed, path, why);
    if (!folder) return false;
  }
  // Compares what would be stored, not the typed text. With "/mnt/a" stored, "/mnt/a " has nothing
  // to save, while a blank field differs and may be saved to turn the copies off.
  return folder != stored_;
}

void BackupFolderPanel::Validate() {
  const std::string& typed = Required(folderInput, "BackupFolderPanel.folderInput").Text();
  seen_ = typed;
  host::NamedText note;
  std::optional<std::string> folder;
  if (typed.find_first_not_of(" \t") == std::string::npos) {
    note = host::Named(host::Tr("留空时只在这台设备上备份。"));
  } else {
    std::string why;
    folder = BackupFolderSetting::Check(typed, path, why);
    note = host::Named(folder ? host::Tr("每个新备份也会复制到这个文件夹。") : why);
    // The field still holds the stored folder but it cannot be used now, for example because a
    // drive is not mounted. The added sentence says that the local backups go on.
    if (!folder && typed == stored_.value_or("")) {
      note = Then(std::move(note), host::Named(host::Tr("备份仍会在这台设备上进行。")));
    }
  }
  // The same rule as SaveAllowed: the hint about saving appears only for a usable folder or a
  // blank field that differs from the stored value.
  if ((folder || typed.find_first_not_of(" \t") == std::string::npos) && folder != stored_) {
    note = Then(std::move(note), host::Named(host::Tr("保存后生效。")));
  }
  Required(folderNote, "BackupFolderPanel.folderNote").SetText(std::move(note));
  host::SceneRevision::Bump();  // the save button's state may have changed
}

void BackupFolderPanel::ClickSave() {
  const std::string typed = Required(folderInput, "BackupFolderPanel.folderInput").Text();
  std::optional<std::string> folder;
  if (typed.find_first_not_of(" \t") != std::string::npos) {
    std::string why;
    // Checked once more, since the folder can vanish or lose its rights between the last check and
    // the click. Validate then puts the reason in the note.
    folder = BackupFolderSetting::Check(typed, path, why);
    if (!folder) {
      Validate();
      return;
    }
  }
  if (folder == stored_) return;
  host::TextLabel& note = Required(folderNote, "BackupFolderPanel.folderNote");
  try {
    AppSettings(path).WriteText(BackupFolderSetting::kSection, BackupFolderSetting::kKey, folder);
  } catch (const std::exception& failure) {
    note.SetText(host::TrArgs("无法保存设置：%1。", {host::Named(LogFailureReason(failure))}));
    // The note is set first, then the failure goes on to the caller. stored_ and the folder kept
    // by AutoBackup still hold the old value, which matches a setting that was not saved.
    throw;
  }
  // Comes after the write: dropped earlier, the entry could be filled again from the old file by a
  // backup on another thread.
  AutoBackup::Forget(path);
  stored_ = folder;
  Required(folderInput, "BackupFolderPanel.folderInput").SetText(folder.value_or(""));
  Validate();
  // Has to come after Validate, which writes its own note. Validate also put the new field text in
  // seen_, so the next frame does not overwrite this message.
  note.SetText(
      folder ? host::TrArgs("已保存。之后的每个备份也会复制到 %1。", {host::CutText(*folder, 200)})
             : host::Named(host::Tr("已保存。之后只在这台设备上备份。")));
}

void BackupWarning::Report(host::NamedText line) {
  // An empty source is how BeforeChange and BeforeBigChange say that all went well, and it hides
  // an earlier warning. Worked out before `line` is moved from.
  const bool shown = !line.source.empty();
  if (shown) Required(text, "BackupWarning.text").SetText(std::move(line));
  Owner().SetShown(shown);
}

}  // namespace creel
