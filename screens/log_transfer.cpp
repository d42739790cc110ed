/*
 * Moves catch records between FishRecord.ini in the save directory and files the person picks.
 * Work runs through the one job_: Run wraps the caller's handlers, the work hands back its result
 * in a std::any, and the poll in EachFrame brings progress and outcome to the status line. An
 * export counts, asks for a target, then writes. An import reads into pending_, which waits behind
 * the confirmation card until ConfirmImport takes it or it is dropped. The public calls that start
 * a job check SayBusy first, so none of them replaces pending_ while a job runs.
 */
#include "screens/log_transfer.h"

#include <any>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>

#include "host/console_log.h"
#include "host/file_chooser.h"
#include "host/platform.h"
#include "host/text.h"
#include "logbook/catch_export.h"
#include "logbook/catch_import.h"
#include "screens/records_panel.h"
#include "screens/required.h"

namespace creel {
namespace {
using screens_detail::Required;

// A fixed text (named with host::Tr) as an argument of another, translated with it.

host::NamedText ImportRefusal(const logbook::ImportError& error) {
  using Whole = logbook::ImportError::Whole;
  // Refusals of the whole file come first because they have no line to name. kNone means that the
  // fault sits on one line, so control goes on to the message below.
  switch (error.WholeFile()) {
    case Whole::kUnreadable:
      return host::Named(host::Tr("无法导入：找不到或无法读取这个文件。"));
    case Whole::kNotRegular:
      return host::Named(host::Tr("无法导入：这不是普通文件。"));
    case Whole::kTooLarge:
      return host::Named(host::Tr("无法导入：文件超过 256 MB。"));
    case Whole::kLogTooLarge:
      return host::Named(host::Tr(
          "无法导入：导入后渔获记录文件会超过 256 MB，超出能读取的大小。没有导入任何记录。"));
    case Whole::kNone:
      break;
  }
  std::string why;
  switch (error.Problem()) {
    case logbook::ImportProblem::kHeader:
      why = host::Tr("第一行应为 number,name,date,weight");
      break;
    case logbook::ImportProblem::kColumnCount:
      why = host::Tr("列数不对，每行应有 4 列");
      break;
    case logbook::ImportProblem::kLineBreak:
      why = host::Tr("值里有换行");
      break;
    case logbook::ImportProblem::kQuote:
      why = host::Tr("引号不成对");
      break;
    case logbook::ImportProblem::kEncoding:
      why = host::Tr("有不是 UTF-8 的文字");
      break;
    case logbook::ImportProblem::kNoRows:
      why = host::Tr("文件里没有渔获记录");
      break;
  }
  return host::TrArgs("无法导入：第 %1 行%2。没有导入任何记录。",
                      {std::to_string(error.Line()), host::Named(why)});
}

// "45%" for a fraction.
std::string Percent(double fraction) {
  // The cast truncates, so 0.999 reads as 99%, not 100%.
  return std::to_string(static_cast<int>(fraction * 100.0)) + "%";
}

}  // namespace

void LogTransfer::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void LogTransfer::WhenEnabled() {
  pending_.reset();
  Required(statusText, "LogTransfer.statusText").Owner().SetShown(false);
  Required(confirmCard, "LogTransfer.confirmCard").SetShown(false);
  // The cancel button follows the job instead of starting hidden, because a write goes on while
  // the panel is hidden and must still be stoppable when it is shown again.
  ShowBusy(job_.Running());
}

void LogTransfer::WhenDisabled() {
  pending_.reset();
  // A read for the panel stops; a write the person asked for goes on.
  if (stopWhenHidden_) job_.Cancel();
}

void LogTransfer::EachFrame() { job_.Poll(); }

void LogTransfer::Say(const std::string& text) { Say(host::Named(text)); }

void LogTransfer::Say(host::NamedText text) {
  host::TextLabel& status = Required(statusText, "LogTransfer.statusText");
  status.SetText(std::move(text));
  // WhenEnabled hides the label's owner, so setting the text alone would leave the message unseen.
  status.Owner().SetShown(true);
}

void LogTransfer::ShowBusy(bool busy) {
  if (cancelButton != nullptr) cancelButton->SetShown(busy);
}

// The value of doing selects the wording: exactly "导出" reads as an export, anything else as an
// import. Callers pass work that captures its inputs by value, since it runs on the worker while
// the panel's fields belong to the main thread.
void LogTransfer::Run(const std::string& doing, std::function<std::any(JobProgress&)> work,
                      std::function<void(std::any&)> done,
                      std::function<void(std::exception_ptr)> failed,
                      std::function<void()> cancelled, bool stopWhenHidden) {
  BackgroundJob::Handlers handlers;
  handlers.progress = [this, doing](double fraction) {
    Say(doing == "导出" ? host::TrArgs("正在导出… %1", {Percent(fraction)})
                        : host::TrArgs("正在导入… %1", {Percent(fraction)}));
  };
  handlers.done = [this, done = std::move(done)](std::any& result) {
    // The button is hidden before the caller's handler runs, because that handler may start the
    // next job, as the record count does through WriteExport. In the other order the new job would
    // lose its cancel button.
    ShowBusy(false);
    done(result);
  };
  handlers.failed = [this, failed = std::move(failed)](std::exception_ptr failure) {
    ShowBusy(false);
    failed(failure);
  };
  handlers.cancelled = [this, cancelled = std::move(cancelled)] {
    ShowBusy(false);
    cancelled();
  };
  try {
    job_.Start(std::move(work), std::move(handlers));
  } catch (const std::exception& failure) {
    host::ConsoleLog::Error(std::string("cannot start: ") + failure.what());
    const host::TextArg why = host::Named(LogFailureReason(failure));
    Say(doing == "导出" ? host::TrArgs("导出失败：%1。", {why})
                        : host::TrArgs("导入失败：%1。", {why}));
    // Leaving here skips the two lines below, so no cancel button appears for a job that did not
    // start.
    return;
  }
  // Tells WhenDisabled how to treat this job: true for the record count and the import read, false
  // for the two jobs that write.
  stopWhenHidden_ = stopWhenHidden;
  ShowBusy(true);
}

void LogTransfer::CancelJob() { job_.Cancel(); }

bool LogTransfer::SayBusy() {
  if (!job_.Running()) return false;
  Say(host::Tr("正在导入或导出，请等它完成或取消之后再试。"));
  return true;
}

void LogTransfer::ExportCsv() { Export(false); }
void LogTransfer::ExportJson() { Export(true); }

// The first half of an export: it counts the records as a job and goes on in WriteExport. A
// pending import is dropped first, so its card does not stay up beside the export's messages.
void LogTransfer::Export(bool json) {
  if (path.empty())
    throw std::logic_error("the save directory is not known before the export is created");
  if (SayBusy()) return;
  CancelImport();
  const std::string file = path + "/FishRecord.ini";
  Run(
      "导出", [file](JobProgress&) -> std::any { return logbook::CountRecords(file); },
      [this, json](std::any& result) { WriteExport(json, std::any_cast<std::size_t>(result)); },
      [this](std::exception_ptr failure) {
        Say(host::TrArgs("导出失败：%1。",
                         {host::Named(LogFailureReason(failure, "export failed"))}));
      },
      [this] { Say(host::Tr("已取消导出。")); });
}

// Runs as the done handler of the count, so the person is asked for a file only when there is
// something to write. Each early return ends the export with its own status line and starts no
// second job.
void LogTransfer::WriteExport(bool json, std::size_t records) {
  if (records == 0) {
    Say(host::Tr("还没有渔获记录，没有可导出的内容。"));
    return;
  }
  if (!host::FileChooser::Installed()) {
    Say(host::Tr("导出失败：无法打开选择文件的窗口。"));
    return;
  }
  const std::string target = host::FileChooser::Ask(
      {host::FileChooser::Purpose::kSave, json ? host::Tr("导出为 JSON") : host::Tr("导出为 CSV"),
       json ? host::Tr("渔获记录.json") : host::Tr("渔获记录.csv"),
       json ? host::Tr("JSON 文件 (*.json)") : host::Tr("CSV 文件 (*.csv)")});
  if (target.empty()) {
    Say(host::Tr("已取消导出。"));
    return;
  }
  const std::string file = path + "/FishRecord.ini";
  Run(
      "导出",
      // The log is read again as it is written out, a part at a time.
      [file, target, json](JobProgress& progress) -> std::any {
        return logbook::ExportLog(file, target,
                                  json ? logbook::ExportFormat::kJson : logbook::ExportFormat::kCsv,
                                  [&](double fraction) {
                                    // A cancel leaves as an exception through ExportLog, so it
                                    // takes effect at the next progress call.
                                    progress.ThrowIfCancelled();
                                    progress.Report(fraction);
                                  });
      },
      [this, target](std::any& result) {
        // The number comes from ExportLog, not from the earlier count, because the log is read a
        // second time for the write.
        Say(host::TrCount("已导出 %n 条记录到 %1",
                          static_cast<int>(std::any_cast<std::size_t>(result)), {target}));
      },
      [this](std::exception_ptr failure) {
        Say(host::TrArgs("导出失败：%1。",
                         {host::Named(LogFailureReason(failure, "export failed"))}));
      },
      [this] { Say(host::Tr("已取消导出，没有写入文件。")); }, false);
}

void LogTransfer::ChooseImport() {
  if (path.empty())
    throw std::logic_error("the save directory is not known before the import is created");
  if (SayBusy()) return;
  CancelImport();
  if (!host::FileChooser::Installed()) {
    Say(host::Tr("导入失败：无法打开选择文件的窗口。"));
    return;
  }
  const std::string source =
      host::FileChooser::Ask({host::FileChooser::Purpose::kOpen, host::Tr("导入 CSV 文件"), "",
                              host::Tr("CSV 文件 (*.csv);;所有文件 (*)")});
  if (source.empty()) {
    Say(host::Tr("已取消导入。"));
    return;
  }
  const std::string file = path + "/FishRecord.ini";
  // Only the last part of the path is kept for the card: "/a/b/old.csv" becomes "old.csv".
  pendingName_ = std::filesystem::path(source).filename().string();
  Run(
      "导入",
      [source, file](JobProgress& progress) -> std::any {
        // std::any needs a copyable value; a shared pointer meets that and carries the rows to
        // pending_ without copying them.
        auto read = std::make_shared<logbook::ImportFile>(
            logbook::ReadImportFile(source, [&](double fraction) {
              progress.ThrowIfCancelled();
              // Reading takes the first 90% and leaves the rest for the room check: half the file
              // read gives 0.5 * 0.9 = 0.45, shown as 45%.
              progress.Report(fraction * 0.9);
            }));
        progress.ThrowIfCancelled();
        // The room check runs before the card is shown, so the person is not asked to confirm an
        // import that the log cannot take.
        logbook::CheckLogRoom(file, read->rows);
        return read;
      },
      [this](std::any& result) {
        pending_ = std::any_cast<std::shared_ptr<logbook::ImportFile>>(std::move(result));
        Required(statusText, "LogTransfer.statusText").Owner().SetShown(false);
        const host::NamedText adds = host::TrCount(
            "将在现有记录之后添加 %n 条渔获记录（来自 %1）。",
            static_cast<int>(pending_->rows.Count()), {host::CutText(pendingName_, 60)});
        // Stays empty when no text was cut, so the question follows the first sentence directly.
        host::TextArg cut("");
        if (pending_->cut > 0) {
          cut = host::TrCount(
              "其中 %n 条的文字太长（鱼名、日期、重量超过 200 个字符，备注超过 "
              "1000 个字符），已截短。",
              static_cast<int>(pending_->cut));
        }
        Required(confirmText, "LogTransfer.confirmText")
            .SetText(host::TrArgs("%1%2确定导入吗？", {adds, cut}));
        Required(confirmCard, "LogTransfer.confirmCard").SetShown(true);
      },
      [this](std::exception_ptr failure) {
        // The exception is thrown again only to sort it by type: an ImportError can name the line
        // or the file's fault, anything else gets the general reason.
        try {
          std::rethrow_exception(failure);
        } catch (const logbook::ImportError& refusal) {
          Say(ImportRefusal(refusal));
        } catch (...) {
          Say(host::TrArgs("导入失败：%1。没有导入任何记录。",
                           {host::Named(LogFailureReason(failure, "import failed"))}));
        }
      },
      [this] { Say(host::Tr("已取消导入。")); });
}

bool LogTransfer::ConfirmImport() {
  if (path.empty())
    throw std::logic_error("the save directory is not known before the import is created");
  if (SayBusy()) return false;
  Required(confirmCard, "LogTransfer.confirmCard").SetShown(false);
  if (!pending_ || pending_->rows.Empty()) {
    Say(host::Tr("没有待导入的记录。"));
    return false;
  }
  // Taking the rows out of pending_ makes a confirmation serve once: a later one finds nothing to
  // import, and PendingRows gives 0 while the append runs.
  std::shared_ptr<logbook::ImportFile> rows = std::move(pending_);
  pending_.reset();
  // Counted here because the rows move into the work below, while the done handler still needs the
  // number.
  const std::size_t count = rows->rows.Count();
  const std::string file = path + "/FishRecord.ini";
  Run(
      "导入",
      [rows = std::move(rows), file, saveDir = path,
       before = beforeAppend](JobProgress& progress) mutable -> std::any {
        // The hook runs before the append, so if it throws, or a cancel is noticed right after it,
        // no row has been added yet.
        host::NamedText note = before ? before(saveDir) : host::NamedText{};
        progress.ThrowIfCancelled();
        const std::int32_t first = logbook::AppendImport(file, rows->rows, [&](double fraction) {
          progress.ThrowIfCancelled();
          progress.Report(fraction);
        });
        // Lets go of the rows once they are written, instead of holding them until the outcome is
        // shown.
        rows.reset();
        return std::make_pair(first, std::move(note));
      },
      [this, count](std::any& result) {
        const auto [first, note] = std::any_cast<std::pair<std::int32_t, host::NamedText>>(result);
        // With first 12 and count 3 the last number is 12 + 3 - 1 = 14. The sum is made in 64
        // bits, so it cannot overflow the 32-bit record number.
        const auto last = static_cast<std::int64_t>(first) + static_cast<std::int64_t>(count) - 1;
        if (count == 1) {  // one number, not a range of one
          Say(host::TrArgs("已导入 1 条记录（第 %1 号）。%2", {std::to_string(first), note}));
        } else {
          Say(host::TrCount("已导入 %n 条记录（第 %1 至 %2 号）。%3", static_cast<int>(count),
                            {std::to_string(first), std::to_string(last), note}));
        }
        // The list is refreshed before afterImport, so that callback runs with the new rows
        // already read.
        if (records != nullptr) records->Refresh();
        if (afterImport) afterImport();
      },
      [this](std::exception_ptr failure) {
        Say(host::TrArgs("导入失败：%1。渔获记录没有改动。",
                         {host::Named(LogFailureReason(failure, "import failed"))}));
      },
      [this] { Say(host::Tr("已取消导入，没有添加任何记录。")); }, false);
  return true;
}

void LogTransfer::CancelImport() {
  // Noted before the reset. With nothing pending the call says nothing, which lets Export and
  // ChooseImport call it every time.
  const bool wasPending = pending_ && !pending_->rows.Empty();
  pending_.reset();
  Required(confirmCard, "LogTransfer.confirmCard").SetShown(false);
  if (wasPending) Say(host::Tr("已取消导入，没有添加任何记录。"));
}

}  // namespace creel
