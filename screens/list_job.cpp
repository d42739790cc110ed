/*
 * Reads the catch log into shown_ and paints one row slot for each record it got. Creation sets
 * path and must come before the first enable, which calls Refresh. Refresh replaces shown_ before
 * it touches the rows, and RecordAt answers from the same vector, so a slot index means the same
 * record on screen and in code.
 */
#include "screens/list_job.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/platform.h"
#include "host/widgets.h"
#include "logbook/catch_edit.h"
#include "screens/required.h"
#include "storage/ini/ini_parser.h"

namespace creel {
namespace {
using screens_detail::Required;

host::TextLabel& LabelOf(host::SceneObject& slot, std::size_t index) {
  host::SceneObject& child = slot.Child(index);
  if (auto* label = child.GetWidget<host::TextLabel>()) return *label;
  throw std::logic_error("list row \"" + slot.Name() + "\" child " + std::to_string(index) +
                         " carries no text label");
}

std::string Shown(const std::string& stored) {
  return host::CutText(stored, ListJob::kMaxShownCharacters);
}
}  // namespace

void ListJob::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void ListJob::WhenEnabled() { Refresh(); }

std::optional<logbook::Catch> ListJob::RecordAt(std::size_t slot) const {
  if (slot >= shown_.size()) return std::nullopt;
  return shown_[slot];
}

// With count 5 and one record removed, shown_ holds 4 records: slots 0 to 3 are filled and the
// last loop hides slot 4, as min(5, 20) is 5. Slots from 5 on are not touched.
void ListJob::Refresh() {
  host::SceneObject& rows = Required(contentPanel, "ListJob.contentPanel");
  host::SceneObject& empty = Required(emptyState, "ListJob.emptyState");
  host::SceneObject& card = Required(rowsCard, "ListJob.rowsCard");
  if (path.empty())
    throw std::logic_error("the save directory is not known before the list is created");
  INIParser ini;
  ini.Open(path + "/FishRecord.ini");
  const std::int32_t count = ini.ReadValue("rawdata", "count", std::int32_t{0});
  // A counter that is missing or not above 0 gives an empty list without asking for records.
  shown_ = count > 0 ? logbook::NewestCatches(ini, kRows) : std::vector<logbook::Catch>{};
  const bool any = !shown_.empty();
  empty.SetShown(!any);
  card.SetShown(any);
  if (!any) return;
  const auto filled = static_cast<std::int32_t>(shown_.size());
  for (std::int32_t i = 0; i < filled; ++i) {
    const logbook::Catch& record = shown_[static_cast<std::size_t>(i)];
    host::SceneObject& slot = rows.Child(static_cast<std::size_t>(i));
    slot.SetShown(true);
    LabelOf(slot, 0).SetText(Shown(record.date));
    LabelOf(slot, 1).SetText(Shown(record.name));
    // The unit is added after the cut, so an overlong weight still ends in KG.
    LabelOf(slot, 2).SetText(Shown(record.weight) + "KG");
  }
  // Slots that a record would fill but for a gap (a removed catch) show nothing.
  for (std::int32_t i = filled; i < std::min<std::int32_t>(count, kRows); ++i) {
    rows.Child(static_cast<std::size_t>(i)).SetShown(false);
  }
  // Nothing was written: closing writes nothing.
  ini.Close();
}

}  // namespace creel
