/*
 * Moves the catch log between FishRecord.ini and files the user picks, and reports each outcome in
 * one status line. An export reads the whole log, asks for a target and writes it in one go. An
 * import takes two steps: ChooseImport parses a file into pending_ and shows the confirmation
 * card, then ConfirmImport appends those rows. pending_ is the only state carried between the
 * steps, and starting another export or import, cancelling, or showing or hiding the panel empties
 * it.
 */
#include "screens/log_transfer.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

#include "host/file_chooser.h"
#include "host/platform.h"
#include "logbook/catch_export.h"
#include "logbook/catch_import.h"
#include "screens/records_panel.h"
#include "screens/required.h"

namespace creel {
namespace {
using screens_detail::Required;

std::string ImportRefusal(const logbook::ImportError& error) {
  using Whole = logbook::ImportError::Whole;
  switch (error.WholeFile()) {
    case Whole::kUnreadable:
      return "无法导入：找不到或无法读取这个文件。";
    case Whole::kNotRegular:
      return "无法导入：这不是普通文件。";
    case Whole::kTooLarge:
      return "无法导入：文件超过 256 MB。";
    case Whole::kNone:
      break;
  }
  std::string why;
  switch (error.Problem()) {
    case logbook::ImportProblem::kHeader:
      why = "第一行应为 number,name,date,weight";
      break;
    case logbook::ImportProblem::kColumnCount:
      why = "列数不对，每行应有 4 列";
      break;
    case logbook::ImportProblem::kLineBreak:
      why = "值里有换行";
      break;
    case logbook::ImportProblem::kEmptyName:
      why = "鱼名是空的";
      break;
    case logbook::ImportProblem::kQuote:
      why = "引号不成对";
      break;
    case logbook::ImportProblem::kEncoding:
      why = "有不是 UTF-8 的文字";
      break;
    case logbook::ImportProblem::kNoRows:
      why = "文件里没有渔获记录";
      break;
  }
  return "无法导入：第 " + std::to_string(error.Line()) + " 行" + why + "。没有导入任何记录。";
}

}  // namespace

void LogTransfer::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void LogTransfer::WhenEnabled() {
  pending_.clear();
  Required(statusText, "LogTransfer.statusText").Owner().SetShown(false);
  Required(confirmCard, "LogTransfer.confirmCard").SetShown(false);
}

// clear() keeps the vector's capacity, so shrink_to_fit() asks for the memory of a large import to
// be given back while the panel is hidden.
void LogTransfer::WhenDisabled() {
  pending_.clear();
  pending_.shrink_to_fit();
}

// The label's owner is shown as well as the text set, because WhenEnabled and ChooseImport hide
// it.
void LogTransfer::Say(const std::string& text) {
  host::TextLabel& status = Required(statusText, "LogTransfer.statusText");
  status.SetText(text);
  status.Owner().SetShown(true);
}

void LogTransfer::ExportCsv() { Export(false); }
void LogTransfer::ExportJson() { Export(true); }

// Shared by both formats; json picks the dialog texts, the suggested name and the serializer. The
// log is read before the dialog opens, so an unreadable or empty log ends here without asking for
// a file. Failures are put on the status line and then rethrown, so the caller still sees them.
void LogTransfer::Export(bool json) {
  if (path.empty())
    throw std::logic_error("the save directory is not known before the export is created");
  // Goes first because it may write its own cancel message, which the result of the export then
  // replaces.
  CancelImport();
  logbook::CatchLog log;
  try {
    log = logbook::ReadCatchLog(path + "/FishRecord.ini");
  } catch (const std::exception& failure) {
    Say("导出失败：" + LogFailureReason(failure) + "。");
    throw;
  }
  if (log.empty()) {
    Say("还没有渔获记录，没有可导出的内容。");
    return;
  }
  if (!host::FileChooser::Installed()) {
    Say("导出失败：无法打开选择文件的窗口。");
    return;
  }
  const std::string target = host::FileChooser::Ask(
      {host::FileChooser::Purpose::kSave, json ? "导出为 JSON" : "导出为 CSV",
       json ? "渔获记录.json" : "渔获记录.csv", json ? "JSON 文件 (*.json)" : "CSV 文件 (*.csv)"});
  if (target.empty()) {
    Say("已取消导出。");
    return;
  }
  try {
    logbook::WriteFileAtomically(target, json ? logbook::ToJson(log) : logbook::ToCsv(log));
  } catch (const std::exception& failure) {
    Say("导出失败：" + LogFailureReason(failure) + "。");
    throw;
  }
  Say("已导出 " + std::to_string(log.size()) + " 条记录到 " + target);
}

void LogTransfer::ChooseImport() {
  CancelImport();
  if (!host::FileChooser::Installed()) {
    Say("导入失败：无法打开选择文件的窗口。");
    return;
  }
  const std::string source = host::FileChooser::Ask(
      {host::FileChooser::Purpose::kOpen, "导入 CSV 文件", "", "CSV 文件 (*.csv);;所有文件 (*)"});
  if (source.empty()) {
    Say("已取消导入。");
    return;
  }
  try {
    // The assignment happens only if the whole file was accepted, so a refused file contributes no
    // rows and the card stays hidden.
    pending_ = logbook::ReadCatchCsv(source);
  } catch (const logbook::ImportError& refusal) {
    Say(ImportRefusal(refusal));
    return;
  }
  // Hides the message of an earlier action, so that it doesn't stand beside the new question.
  Required(statusText, "LogTransfer.statusText").Owner().SetShown(false);
  Required(confirmText, "LogTransfer.confirmText")
      .SetText("将在现有记录之后添加 " + std::to_string(pending_.size()) + " 条渔获记录（来自 " +
               host::CutText(std::filesystem::path(source).filename().string(), 60) +
               "）。确定导入吗？");
  Required(confirmCard, "LogTransfer.confirmCard").SetShown(true);
}

bool LogTransfer::ConfirmImport() {
  if (path.empty())
    throw std::logic_error("the save directory is not known before the import is created");
  Required(confirmCard, "LogTransfer.confirmCard").SetShown(false);
  if (pending_.empty()) {
    Say("没有待导入的记录。");
    return false;
  }
  // The rows leave pending_ before the append, so neither a second confirmation nor a retry after
  // a failure can add them from here; the file has to be chosen again.
  const std::vector<logbook::NewCatch> rows = std::move(pending_);
  pending_.clear();
  std::int32_t first = 0;
  try {
    first = logbook::AppendCatches(path + "/FishRecord.ini", rows);
  } catch (const std::exception& failure) {
    Say("导入失败：" + LogFailureReason(failure) + "。渔获记录没有改动。");
    throw;
  }
  // The last number is inclusive: 3 rows starting at 41 end at 43. The sum is done in 64 bits
  // because first may lie near the 32-bit limit.
  const auto last = static_cast<std::int64_t>(first) + static_cast<std::int64_t>(rows.size()) - 1;
  Say("已导入 " + std::to_string(rows.size()) + " 条记录（第 " + std::to_string(first) + " 至 " +
      std::to_string(last) + " 号）。");
  // Reached only after the append succeeded, so the panel recomputes its figures with the new rows
  // in the log.
  if (records != nullptr) records->Refresh();
  return true;
}

void LogTransfer::CancelImport() {
  // Noted before the clear, so that the cancel message appears only when rows were really dropped.
  // Export and ChooseImport can therefore call this with nothing pending and leave the status line
  // alone.
  const bool wasPending = !pending_.empty();
  pending_.clear();
  Required(confirmCard, "LogTransfer.confirmCard").SetShown(false);
  if (wasPending) Say("已取消导入，没有添加任何记录。");
}

}  // namespace creel
