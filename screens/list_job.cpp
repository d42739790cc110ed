/*
 * Fills the catch list's row slots from the stored log, reading the INI file anew on each refresh.
 * WhenCreated has to set path before WhenEnabled calls Refresh, which throws while path is empty.
 * The stored count decides between the empty state and the rows, and it also names the section of
 * the newest record.
 */
#include "screens/list_job.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/platform.h"
#include "host/widgets.h"
#include "screens/required.h"
#include "storage/ini/ini_parser.h"

namespace creel {
namespace {
using screens_detail::Required;

// A child without a label throws with the slot's name and the child index, which points at the
// place in the layout that doesn't match.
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

void ListJob::Refresh() {
  host::SceneObject& rows = Required(contentPanel, "ListJob.contentPanel");
  host::SceneObject& empty = Required(emptyState, "ListJob.emptyState");
  host::SceneObject& card = Required(rowsCard, "ListJob.rowsCard");
  if (path.empty())
    throw std::logic_error("the save directory is not known before the list is created");
  INIParser ini;
  ini.Open(path + "/FishRecord.ini");
  const std::int32_t count = ini.ReadValue("rawdata", "count", std::int32_t{0});
  empty.SetShown(count <= 0);
  card.SetShown(count > 0);
  if (count <= 0) return;
  // Bounds the loop by the row slots: a count of 25 fills 20 rows and a count of 3 fills 3.
  const std::int32_t shown = std::min<std::int32_t>(count, kRows);
  for (std::int32_t i = 0; i < shown; ++i) {
    // Sections are numbered up to count, so counting down gives the newest first: with count 25,
    // row 0 reads record25 and row 19 reads record6.
    const std::string section = "record" + std::to_string(count - i);
    host::SceneObject& slot = rows.Child(static_cast<std::size_t>(i));
    slot.SetShown(true);
    LabelOf(slot, 0).SetText(Shown(ini.ReadValue(section, "Date", "")));
    LabelOf(slot, 1).SetText(Shown(ini.ReadValue(section, "Name", "")));
    LabelOf(slot, 2).SetText(Shown(ini.ReadValue(section, "Weight", "")) + "KG");
  }
  // Nothing was written: closing writes nothing.
  ini.Close();
}

}  // namespace creel
