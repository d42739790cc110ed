// BackupPanel: "备份与恢复" on the user panel ("我的"): the backups of the catch log, newest first,
// each with the local date and time it was made, why (每日 / 手动或操作前的), how many catches it
// holds and its size; "立即备份"; "恢复" on a backup, which first shows what the restore would do
// ("恢复后有 120 条渔获：比现在多 3 条、少 1 条") and asks; after a restore, "撤销恢复" puts the
// log back as it was (the backup that the restore made of it first), offered until the log
// changes otherwise; and "从备份导入", which merges the catches of any backup file
// (host::FileChooser) into the log, leaving out those it holds, and says how many were added.
//
// Every backup is verified when the list is read: a damaged one (checksum, truncated, from a
// newer format, ...) says why on its row and offers no restore. Each new backup is also copied
// into the backup folder of the settings (AutoBackup::Mirror); when only that copy fails, the
// status line says so and the local backup stands.
//
// The reading, backing up, previewing, restoring and merging run as a BackgroundJob off the
// window's thread, one at a time, under AutoBackup::Lock(); an action asked for while the list
// is being read stops that read and starts (the list is read again after it), and one asked for
// while another action runs is refused with a line that says so. While one runs, the status line
// says "正在…… 45%" once it has taken a moment, and cancelButton stops what can still stop. Every
// failure is said in one line on the status line and goes to the console log.
//
// BackupFolderPanel: the backup folder on the settings tab (BackupFolderSetting): the input holds
// the folder stored; as the person types, the note says whether it can be used, and the save
// button is enabled for a usable folder (or an empty input, which removes it) that differs from
// what is stored. Saving stores it in "Settings.ini"; every later backup is copied there too.
//
// BackupWarning: the line over the notice bar that tells of an automatic backup that failed (or
// whose copy into the backup folder failed), with "知道了"; the next automatic backup that goes
// well takes it away.
//
// Ownership: the fields point into the scene (filled by the screen layout); the panel owns the
// rows it shows, the set a restore is pending for and the set that undoes the last restore.
// Threads: main thread only (the job's work runs on its worker; the file dialog runs the event
// loop while it waits).
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/text.h"
#include "host/widgets.h"
#include "logbook/backup.h"
#include "screens/background_job.h"

namespace creel {

// "2027-01-03 19:05" for a time in seconds since the epoch, in local time.
[[nodiscard]] std::string BackupTimeText(std::int64_t time);
// "812 B", "5.6 KB", "12.3 MB".
[[nodiscard]] std::string BackupSizeText(std::uint64_t bytes);
// "恢复后有 120 条渔获：比现在多 3 条、少 1 条".
[[nodiscard]] std::string RestorePreviewText(const logbook::RestorePreview& preview);

class BackupPanel : public host::Component {
 public:
  // More than the policy keeps (14 daily and 10 event sets); older rows are not shown.
  static constexpr std::size_t kRows = 24;

  // One backup as the list shows it.
  struct Row {
    logbook::BackupSet set;
    std::size_t catches = 0;
    std::string problem;            // why it cannot be restored; empty when it verified
    host::NamedText problemText{};  // the same, named
  };

  std::string path;  // the save directory, set when the component is created
  host::TextLabel* summaryText = nullptr;
  host::TextLabel* statusText = nullptr;  // what the last action did; hidden until then
  std::array<host::SceneObject*, kRows> rows{};
  std::array<host::TextLabel*, kRows> rowTitles{};
  std::array<host::TextLabel*, kRows> rowDetails{};
  std::array<host::SceneObject*, kRows> rowRestore{};  // hidden for a damaged backup
  host::SceneObject* confirmCard = nullptr;            // asks before a restore
  host::TextLabel* confirmText = nullptr;
  host::SceneObject* undoButton = nullptr;    // shown while a restore can be undone
  host::SceneObject* cancelButton = nullptr;  // shown while a job runs
  std::function<void()> afterChange;          // the log was replaced or added to

  // Reads the backups again (a request while a job runs is done after it).
  void Refresh();
  void BackupNow();
  // Shows what restoring the backup of row slot `row` would do, and asks.
  void AskRestore(std::size_t row);
  void ConfirmRestore();
  void CancelRestore();
  void UndoRestore();
  void ChooseMerge();
  void CancelJob() { job_.Cancel(); }

  [[nodiscard]] bool Busy() const noexcept { return job_.Running(); }
  // For tests and tools: blocks until the running job's work has ended (shown at the next frame).
  void WaitForJob() { job_.WaitForWork(); }
  [[nodiscard]] const std::vector<Row>& Rows() const noexcept { return shown_; }
  [[nodiscard]] bool CanUndo() const noexcept { return undo_.has_value(); }

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void WhenDisabled() override;
  void EachFrame() override;

 private:
  void Say(const std::string& text);
  void Say(host::NamedText text);
  void Show(std::vector<Row> rows);
  // Starts a job whose progress reads "正在<doing>… N%"; false when one runs already.
  // cancellable: the cancel button is shown while it runs (the work stops between its steps).
  bool Run(const std::string& doing, std::function<std::any(JobProgress&)> work,
           std::function<void(std::any&)> done, const char* failed, bool cancellable);
  void Restore(logbook::BackupSet set, bool undoing);
  // The log file's size, modification time and inode ("" when it is missing).
  [[nodiscard]] std::string LogStamp() const;
  // After the list's read ended: the action asked for meanwhile, or the list again.
  void AfterList();
  void ShowBusy(bool busy);

  BackgroundJob job_;
  std::vector<Row> shown_;
  std::optional<logbook::BackupSet> pending_;  // the restore asked about
  std::optional<logbook::BackupSet> undo_;     // restores the log as it was before a restore
  std::string undoStamp_;                      // the log's size, time and file after that restore
  bool again_ = false;                         // a refresh was asked for while a job ran
  bool listing_ = false;                       // the job that runs reads the list
  std::function<void()> queued_;               // an action asked for while the list was read
};

class BackupFolderPanel : public host::Component {
 public:
  std::string path;  // the save directory, set when the component is created
  host::TextInput* folderInput = nullptr;
  host::TextLabel* folderNote = nullptr;
  host::Button* saveButton = nullptr;  // ClickSave

  // Stores the typed folder (an empty input removes it); a folder that cannot be used stores
  // nothing. A settings file that cannot be written is said in the note (the failure goes on).
  void ClickSave();
  // Reads the stored folder into the input again.
  void Load();

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void EachFrame() override;

 private:
  [[nodiscard]] bool SaveAllowed() const;
  void Validate();

  bool loaded_ = false;
  std::optional<std::string> stored_;
  std::string seen_;
};

class BackupWarning : public host::Component {
 public:
  host::TextLabel* text = nullptr;

  // Shows the line on the warning's own object; an empty line hides it.
  void Report(host::NamedText line);
};

}  // namespace creel
