/*
 * Lists the removed catches, puts one back or empties them all, working on FishRecord.ini under
 * the save directory. Refresh starts a background read whose worker uses only its own copy of the
 * file name; EachFrame polls the job, and its handlers pass the outcome to Show or ReadFailed.
 * Restore and ConfirmEmpty change the file directly, then call Refresh so that the rows follow it.
 * shown_ and total_ describe the last outcome shown, and Restore takes its row as an index into
 * shown_.
 */
#include "screens/trash_panel.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "host/console_log.h"
#include "host/platform.h"
#include "host/text.h"
#include "screens/catch_form.h"
#include "screens/list_job.h"
#include "screens/required.h"

namespace creel {
namespace {
using screens_detail::Required;

std::string Shown(const std::string& stored) {
  return host::CutText(stored, ListJob::kMaxShownCharacters);
}
}  // namespace

std::string RemovalTimeText(LocalDateTime when) {
  // Flooring rounds down for times before the epoch too, so the time of day stays between 00:00
  // and 23:59. Seconds are dropped, not rounded: 09:05:59 becomes "09:05".
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::minutes>(when - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return text;
}

void TrashPanel::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void TrashPanel::WhenEnabled() {
  Required(confirmCard, "TrashPanel.confirmCard").SetShown(false);
  Required(statusText, "TrashPanel.statusText").Owner().SetShown(false);
  Refresh();
}

std::string TrashPanel::LogFile() const {
  // An empty path would otherwise give "/FishRecord.ini", a file in the root directory.
  if (path.empty())
    throw std::logic_error("the save directory is not known before the trash is created");
  return path + "/FishRecord.ini";
}

void TrashPanel::WhenDisabled() { job_.Cancel(); }

void TrashPanel::EachFrame() { job_.Poll(); }

void TrashPanel::Refresh() {
  if (job_.Running()) {
    again_ = true;  // the read under way may have missed the latest change
    return;
  }
  again_ = false;
  Required(summaryText, "TrashPanel.summaryText").SetText(host::Tr("正在读取回收站…"));
  const std::string file = LogFile();
  // Each handler asks this first: when a refresh was asked for during the read, the outcome is
  // dropped and a new read starts, so that an outdated list is not shown.
  const auto over = [this] {
    if (!again_) return false;
    Refresh();
    return true;
  };
  BackgroundJob::Handlers handlers;
  handlers.done = [this, over](std::any& result) {
    if (over()) return;
    Show(std::move(*std::any_cast<std::shared_ptr<Read>>(result)));
  };
  handlers.failed = [this, over](std::exception_ptr failure) {
    if (over()) return;
    ReadFailed(failure);
  };
  handlers.cancelled = [over] { (void)over(); };
  try {
    job_.Start(
        [file](JobProgress&) -> std::any {
          auto read = std::make_shared<Read>();
          read->newest = logbook::ReadTrash(file);
          // The total is taken before the cut: with 35 entries it is 35, while only the first 20
          // are kept.
          read->total = read->newest.size();
          if (read->newest.size() > kRows) read->newest.resize(kRows);
          return read;
        },
        std::move(handlers));
  } catch (const std::exception&) {  // no thread could be made
    ReadFailed(std::current_exception());
  }
}

void TrashPanel::WaitForRead() {
  // Polling can run a handler that starts another read for a pending refresh, so this repeats
  // until no read is under way.
  while (job_.Running()) {
    job_.WaitForWork();
    job_.Poll();
  }
}

void TrashPanel::ReadFailed(std::exception_ptr failure) {
  // With no entries and a zero total, Restore and AskEmpty return at once until a later read
  // succeeds.
  shown_.clear();
  total_ = 0;
  for (host::SceneObject* row : rows) Required(row, "TrashPanel.rows").SetShown(false);
  Required(emptyButton, "TrashPanel.emptyButton").SetShown(false);
  Required(summaryText, "TrashPanel.summaryText").SetText(host::Tr("无法读取回收站。"));
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    Say(error, host::Tr("读取失败"));
    host::ConsoleLog::Error(std::string("cannot read the trash: ") + error.what());
  }
}

void TrashPanel::Show(Read read) {
  total_ = read.total;
  shown_ = std::move(read.newest);
  // Goes over every slot, not just the entries, so that rows left from a longer list are hidden.
  for (std::size_t i = 0; i < kRows; ++i) {
    host::SceneObject& row = Required(rows[i], "TrashPanel.rows");
    row.SetShown(i < shown_.size());
    if (i >= shown_.size()) continue;
    const logbook::Catch& record = shown_[i].record;
    Required(rowNames[i], "TrashPanel.rowNames")
        .SetText(record.name.empty() ? host::Tr("（没有名字）") : Shown(record.name));
    Required(rowDetails[i], "TrashPanel.rowDetails")
        .SetText(host::TrArgs("%1KG，%2，删除于 %3", {Shown(record.weight), Shown(record.date),
                                                      RemovalTimeText(shown_[i].removed)}));
  }
  Required(emptyButton, "TrashPanel.emptyButton").SetShown(total_ > 0);
  host::TextLabel& summary = Required(summaryText, "TrashPanel.summaryText");
  if (total_ == 0) {
    summary.SetText(host::Tr("回收站是空的。删除的渔获会先放在这里，可以恢复。"));
  } else if (total_ <= kRows) {
    summary.SetText(host::TrCount("共 %n 条，最近删除的在最上面。", static_cast<int>(total_)));
  } else {
    summary.SetText(host::TrCount("共 %n 条，这里列出最近删除的 %1 条。", static_cast<int>(total_),
                                  {std::to_string(kRows)}));
  }
}

void TrashPanel::Restore(std::size_t row) {
  if (row >= shown_.size()) return;
  const std::int32_t number = shown_[row].record.number;
  Required(statusText, "TrashPanel.statusText").Owner().SetShown(false);
  logbook::Catch restored;
  try {
    restored = logbook::RestoreCatch(LogFile(), number);
  } catch (const std::exception& failure) {
    // The trash is read again after a failure too, and the bare throw then passes the original
    // exception on to the caller.
    Say(failure, host::Tr("恢复失败"));
    Refresh();
    throw;
  }
  Refresh();
  if (whenRestored) whenRestored(restored);
}

void TrashPanel::AskEmpty() {
  if (total_ == 0) return;
  // Asks about total_, not the rows on screen: with 35 entries in the trash it names 35, though 20
  // are listed.
  Required(confirmText, "TrashPanel.confirmText")
      .SetText(host::TrCount("要永久删除回收站里的 %n 条渔获吗？清空后不能恢复。",
                             static_cast<int>(total_)));
  Required(confirmCard, "TrashPanel.confirmCard").SetShown(true);
}

void TrashPanel::CancelEmpty() { Required(confirmCard, "TrashPanel.confirmCard").SetShown(false); }

void TrashPanel::ConfirmEmpty() {
  // Hidden before the attempt, so the question is gone even when emptying throws.
  Required(confirmCard, "TrashPanel.confirmCard").SetShown(false);
  try {
    logbook::EmptyTrash(LogFile());
  } catch (const std::exception& failure) {
    Say(failure, host::Tr("清空失败"));
    Refresh();
    throw;
  }
  Refresh();
}

void TrashPanel::Say(const std::exception& failure, const char* what) {
  host::NamedText why = KeepingFailure(what, failure);
  host::TextLabel& status = Required(statusText, "TrashPanel.statusText");
  status.SetText(std::move(why));
  status.Owner().SetShown(true);
}

}  // namespace creel
