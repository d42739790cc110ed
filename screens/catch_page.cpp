/*
 * Fills the labels of one catch's overlay and passes on its removal or correction. Open keeps a
 * copy of the record, and Edit and Remove act on that copy, so both do nothing until a record has
 * been opened. Both close the page before they call their handler; a removal that fails leaves the
 * page open with the reason in the status line.
 */
#include "screens/catch_page.h"

#include <exception>
#include <stdexcept>

#include "host/platform.h"
#include "host/scene_object.h"
#include "host/text.h"
#include "logbook/catch_edit.h"
#include "screens/catch_form.h"
#include "screens/required.h"

namespace creel {
namespace {
using screens_detail::Required;

std::string Shown(const std::string& stored) {
  return host::CutText(stored, CatchPage::kMaxShownCharacters);
}
}  // namespace

void CatchPage::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void CatchPage::Open(const logbook::Catch& record) {
  record_ = record;
  Required(nameText, "CatchPage.nameText")
      .SetText(record.name.empty() ? host::Tr("（没有名字）") : Shown(record.name));
  Required(weightText, "CatchPage.weightText")
      .SetText(record.weight.empty() ? host::TrArgs("重量：没有记录", {})
                                     : host::TrArgs("重量：%1KG", {Shown(record.weight)}));
  Required(dateText, "CatchPage.dateText").SetText(host::TrArgs("日期：%1", {Shown(record.date)}));
  host::TextLabel& note = Required(noteText, "CatchPage.noteText");
  if (record.note.empty()) {
    note.SetText(std::string());
  } else {
    note.SetText(host::TrArgs("备注：%1", {Shown(record.note)}));
  }
  Required(numberText, "CatchPage.numberText")
      .SetText(host::TrArgs("第 %1 条记录", {std::to_string(record.number)}));
  // A reason left by an earlier refused removal must not show beside the newly opened record.
  Required(statusText, "CatchPage.statusText").Owner().SetShown(false);
  Owner().SetShown(true);
}

void CatchPage::Close() { Owner().SetShown(false); }

void CatchPage::Edit() {
  if (!record_) return;
  // Copied because the handler gets a reference: if it leads to another Open, record_ is
  // overwritten while the handler may still be reading.
  const logbook::Catch record = *record_;
  Close();
  if (whenEditAsked) whenEditAsked(record);
}

void CatchPage::Remove() {
  if (!record_) return;
  if (path.empty())
    throw std::logic_error("the save directory is not known before the page is created");
  logbook::TrashEntry removed;
  try {
    // The whole record goes along, not just its number, so that the log can tell whether it has
    // changed since it was shown. A conflict ends here with a line on the page; other failures are
    // shown and thrown on.
    removed = logbook::RemoveCatch(path + "/FishRecord.ini", *record_);
  } catch (const logbook::CatchConflict& conflict) {
    Say(conflict.kind() == logbook::CatchConflict::Kind::kGone
            ? host::Tr("没有删除：这条渔获已在别处删除。")
            : host::Tr("没有删除：这条渔获已在别处修改过。请返回后重新打开它。"));
    return;
  } catch (const std::exception& failure) {
    Say(KeepingFailure(host::Tr("删除失败"), failure));
    throw;
  }
  Close();
  if (whenRemoved) whenRemoved(removed);
}

void CatchPage::Say(const std::string& line) { Say(host::Named(line)); }

void CatchPage::Say(host::NamedText line) {
  host::TextLabel& status = Required(statusText, "CatchPage.statusText");
  status.SetText(std::move(line));
  status.Owner().SetShown(true);
}

}  // namespace creel
