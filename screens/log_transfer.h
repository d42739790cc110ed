// LogTransfer: export and import of the catch log from the user panel ("我的").
//
// Export (CSV or JSON): counts the log's records, asks for a file to save to (host::FileChooser),
// writes every record to it atomically, reading the log a part at a time as it goes
// (logbook/catch_export.h), and says where it wrote and how many records. An empty log says so
// without asking; a cancelled dialog says so; a failure says why. Import (CSV in the export's
// format): asks for a file to open, reads and checks all of it (logbook/catch_import.h) and that
// the log can take it, then shows the confirmation card that says how many catches it will add (and
// how many had a text cut to fit); only the confirmation appends them, after the highest stored
// number, in one save (all or none). A bad file is refused in one line: the number of its first bad
// line and why, or why the whole file cannot be taken; the log is then left as it was. The status
// line says what happened, in one line. Each time the panel is shown, the status line and the
// confirmation card start hidden and a pending import is dropped.
//
// The reading, checking and writing run as a BackgroundJob off the window's thread: while one
// runs, the status line says "正在导出… 45%" or "正在导入… 45%" (once it has taken a moment), the
// cancel button (cancelButton) stops it with nothing written, and the other buttons start
// nothing (the status line says why until the next progress). Every failure (running out of memory
// included) is said on the status line and goes to the console log as an error line.
//
// Ownership: the fields point into the scene (filled by the screen layout). The component owns
// the rows of a pending import (about the size of the file, bounded by the import's file size
// limit) until it is confirmed, cancelled or the panel is hidden, and its job.
// Threads: main thread only (the file dialog runs the event loop while it waits).
#pragma once

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/text.h"
#include "host/widgets.h"
#include "logbook/catch_import.h"
#include "screens/background_job.h"

namespace creel {

class RecordsPanel;

class LogTransfer : public host::Component {
 public:
  std::string path;  // the save directory, set when the component is created
  host::TextLabel* statusText = nullptr;
  host::SceneObject* confirmCard = nullptr;
  host::TextLabel* confirmText = nullptr;
  host::SceneObject* cancelButton = nullptr;  // shown while a job runs; may be nullptr
  RecordsPanel* records = nullptr;            // refreshed after an import; may be nullptr
  std::function<void()> afterImport;          // runs after rows were added; may be empty
  // Runs on the job's worker with the save directory before confirmed rows are appended (the
  // backup made first); a non-empty line it gives is added to the status line. Must be safe on
  // any thread; may be empty.
  std::function<host::NamedText(const std::string& saveDir)> beforeAppend;

  void ExportCsv();
  void ExportJson();
  // Asks for a file and checks it; when it can be taken, shows the confirmation card.
  void ChooseImport();
  // Starts appending the pending rows; whether it started.
  bool ConfirmImport();
  void CancelImport();
  // Stops the job that runs (nothing is written by a stopped import or export).
  void CancelJob();

  [[nodiscard]] std::size_t PendingRows() const noexcept {
    return pending_ ? pending_->rows.Count() : 0;
  }
  // A job is running (reading, checking or writing).
  [[nodiscard]] bool Busy() const noexcept { return job_.Running(); }
  // For tests and tools: blocks until the running job's work has ended; its outcome is shown at
  // the next frame.
  void WaitForJob() { job_.WaitForWork(); }

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void WhenDisabled() override;
  void EachFrame() override;

 private:
  void Export(bool json);
  // After the count of records: asks for the file and writes the log to it.
  void WriteExport(bool json, std::size_t records);
  void Say(const std::string& text);
  void Say(host::NamedText text);
  // Starts a job whose progress reads "正在<doing>… N%" on the status line.
  void Run(const std::string& doing, std::function<std::any(JobProgress&)> work,
           std::function<void(std::any&)> done, std::function<void(std::exception_ptr)> failed,
           std::function<void()> cancelled, bool stopWhenHidden = true);
  void ShowBusy(bool busy);
  // While a job runs: says so and gives true (a button that starts another does nothing else).
  bool SayBusy();

  BackgroundJob job_;
  std::shared_ptr<logbook::ImportFile> pending_;
  std::string pendingName_;     // the file name of the pending import
  bool stopWhenHidden_ = true;  // the running job reads only: hiding the panel stops it
};

}  // namespace creel
