/*
 * Loads the catch log on a worker and pages through the matches of a name search. WhenEnabled
 * leads to Load and StartLoad, and a read that is still wanted ends in Loaded or LoadFailed. After
 * a good read EachFrame notices a changed search text and calls Filter, and Show redraws the rows
 * and the pager from the fields. matches_ holds indices into search_.Records(), so the two must be
 * replaced or emptied together.
 */
#include "screens/history_job.h"

#include <algorithm>
#include <any>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "host/console_log.h"
#include "host/platform.h"
#include "host/text.h"
#include "logbook/catch_log.h"
#include "screens/list_job.h"
#include "screens/records_panel.h"
#include "screens/required.h"

namespace creel {
namespace {
using screens_detail::Required;

host::TextLabel& LabelOf(host::SceneObject& slot, std::size_t index) {
  if (auto* label = slot.Child(index).GetWidget<host::TextLabel>()) return *label;
  throw std::logic_error("history row \"" + slot.Name() + "\" child " + std::to_string(index) +
                         " carries no text label");
}

std::string Shown(const std::string& stored) {
  return host::CutText(stored, ListJob::kMaxShownCharacters);
}

}  // namespace

void HistoryJob::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void HistoryJob::WhenEnabled() { Load(); }

// The flags go down before the cancel, so that a handler of the ending read finds loading_ and
// again_ false and neither shows a result nor starts another read.
void HistoryJob::WhenDisabled() {
  loading_ = false;
  again_ = false;
  job_.Cancel();
  // A whole log's records take a while to free: a worker drops them (unless one still does).
  if (!search_.Records().empty() && !dropping_.Running()) {
    try {
      dropping_.Start(
          [dropped = std::make_shared<logbook::CatchSearch>(std::move(search_))](
              JobProgress&) mutable -> std::any {
            dropped.reset();
            return {};
          },
          {});
    } catch (const std::exception&) {  // no thread: freed here instead
    }
  }
  search_ = {};
  // Assigning {} empties the vector but can keep its capacity; shrink_to_fit asks for that memory
  // back.
  matches_ = {};
  matches_.shrink_to_fit();
}

void HistoryJob::EachFrame() {
  job_.Poll();
  dropping_.Poll();
  // After a failure the reason must stay on the count line, and during a read there is nothing to
  // filter. Text typed meanwhile is not lost: Loaded filters by what the field holds then.
  if (failed_ || loading_) return;
  if (Required(searchField, "HistoryJob.searchField").Text() != query_) Filter(true);
}

// Rounds up: 41 matches give (41 + 19) / 20 = 3 pages, 40 give 2. No matches still count as one
// page.
std::size_t HistoryJob::PageCount() const noexcept {
  return std::max<std::size_t>(1, (matches_.size() + kRows - 1) / kRows);
}

void HistoryJob::Load() {
  if (path.empty())
    throw std::logic_error("the save directory is not known before the history is created");
  host::TextInput& search = Required(searchField, "HistoryJob.searchField");
  search.SetText("");
  query_.clear();
  failed_ = false;
  loading_ = true;
  search_ = {};
  matches_.clear();
  page_ = 0;
  Show();
  // An earlier read is still ending, for example when the overlay was hidden and quickly shown
  // again. again_ makes that read's end handler start the new one.
  if (job_.Running()) {
    again_ = true;
    job_.Cancel();
    return;
  }
  StartLoad();
}

void HistoryJob::StartLoad() {
  again_ = false;
  const std::string file = path + "/FishRecord.ini";
  // Asked first by the done, failed and cancelled handlers: true means that the read which just
  // ended is out of date and its result must be dropped.
  const auto over = [this] {
    if (again_) {
      StartLoad();
      return true;
    }
    return !loading_;  // the overlay was hidden meanwhile
  };
  slowLoad_ = false;
  BackgroundJob::Handlers handlers;
  handlers.progress = [this](double) {
    if (!loading_ || slowLoad_) return;
    slowLoad_ = true;
    Show();
  };
  handlers.done = [this, over](std::any& result) {
    if (over()) return;
    Loaded(std::move(*std::any_cast<std::shared_ptr<logbook::CatchSearch>>(result)));
  };
  handlers.failed = [this, over](std::exception_ptr failure) {
    if (over()) return;
    LoadFailed(failure);
  };
  handlers.cancelled = [over] { (void)over(); };
  try {
    job_.Start(
        [file](JobProgress&) -> std::any {
          // std::any needs a copyable value; the shared_ptr is one without the records being
          // copied.
          return std::make_shared<logbook::CatchSearch>(logbook::ReadCatchLog(file));
        },
        std::move(handlers));
  } catch (const std::exception&) {  // no thread could be made
    LoadFailed(std::current_exception());
  }
}

void HistoryJob::Loaded(logbook::CatchSearch&& search) {
  loading_ = false;
  search_ = std::move(search);
  Filter(false);
}

void HistoryJob::LoadFailed(std::exception_ptr failure) {
  loading_ = false;
  search_ = {};
  matches_.clear();
  failed_ = true;
  page_ = 0;
  // Show writes its general failure line here, so the reason has to be set after it.
  Show();
  const std::string reason = LogFailureReason(failure, "cannot read the history");
  Required(countText, "HistoryJob.countText")
      .SetText(host::TrArgs("读取失败：%1", {host::Named(reason)}));
}

void HistoryJob::Filter(bool narrow) {
  std::string query = Required(searchField, "HistoryJob.searchField").Text();
  // Every name that holds a query holds each part of it: a query that holds the one before it
  // (one more character typed) looks only among that one's matches.
  narrow = narrow && logbook::FoldCase(query).find(logbook::FoldCase(query_)) != std::string::npos;
  // With "鲫" applied, "鲫鱼" narrows the present matches; "鱼" does not hold "鲫" and searches all
  // records. query_ is replaced only afterwards, because the test above needs the old one.
  matches_ = narrow ? search_.Filter(query, matches_) : search_.Filter(query);
  query_ = std::move(query);
  page_ = 0;
  Show();
}

void HistoryJob::NextPage() {
  if (page_ + 1 < PageCount()) ++page_;
  Show();
}

void HistoryJob::PreviousPage() {
  if (page_ > 0) --page_;
  Show();
}

std::optional<logbook::Catch> HistoryJob::RecordAt(std::size_t slot) const {
  // With page_ 2, slot 3 is match 43. A slot of kRows or more is refused even if that match
  // exists, since it belongs to a later page.
  const std::size_t at = page_ * kRows + slot;
  if (slot >= kRows || at >= matches_.size()) return std::nullopt;
  return search_.Records()[matches_[at]];
}

void HistoryJob::Close() { Owner().SetShown(false); }

void HistoryJob::Show() {
  host::SceneObject& rows = Required(rowsPanel, "HistoryJob.rowsPanel");
  host::TextLabel& count = Required(countText, "HistoryJob.countText");
  const std::size_t first = page_ * kRows;
  // The inner min keeps the unsigned subtraction from wrapping if first lies past the end. With 45
  // matches and page_ 2, first is 40 and 5 rows show.
  const std::size_t shown = std::min(kRows, matches_.size() - std::min(first, matches_.size()));
  for (std::size_t i = 0; i < kRows && i < rows.ChildCount(); ++i) {
    host::SceneObject& slot = rows.Child(i);
    slot.SetShown(i < shown);
    if (i >= shown) continue;
    const logbook::Catch& record = search_.Records()[matches_[first + i]];
    LabelOf(slot, 0).SetText(Shown(record.date));
    LabelOf(slot, 1).SetText(Shown(record.name));
    LabelOf(slot, 2).SetText(Shown(record.weight) + "KG");
  }
  rows.SetShown(shown > 0);

  const std::string query = host::CutText(query_, 20);
  // The order matters: the records are also empty during a read and after a failure, which would
  // otherwise be reported as an empty log.
  if (loading_) {
    // Said only once the read takes a moment, so that a quick one does not flicker.
    count.SetText(slowLoad_ ? host::Tr("正在读取渔获记录…") : "");
  } else if (failed_) {
    count.SetText(host::Tr("读取失败。"));
  } else if (search_.Records().empty()) {
    count.SetText(host::Tr("还没有渔获记录。"));
  } else if (query_.empty()) {
    count.SetText(
        host::TrCount("共 %n 条记录，最新的在最上面。", static_cast<int>(matches_.size())));
  } else if (matches_.empty()) {
    count.SetText(host::TrArgs("没有名字里含有“%1”的记录。", {query}));
  } else {
    count.SetText(host::TrCount("名字里含有“%1”的记录有 %n 条。", static_cast<int>(matches_.size()),
                                {query}));
  }

  Required(pager, "HistoryJob.pager").SetShown(!matches_.empty());
  Required(previousButton, "HistoryJob.previousButton").SetShown(page_ > 0);
  Required(nextButton, "HistoryJob.nextButton").SetShown(page_ + 1 < PageCount());
  Required(pageText, "HistoryJob.pageText")
      .SetText(host::TrArgs("第 %1 / %2 页", {host::Number(std::to_string(page_ + 1)),
                                              host::Number(std::to_string(PageCount()))}));
}

}  // namespace creel
