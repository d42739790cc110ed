// ListJob: the controller of the catch list panel. Each time its panel is shown it reads the
// catch log "FishRecord.ini" again: the newest twenty stored records, newest first, from the
// counter down (logbook::NewestCatches), a record number whose section is gone (a removed catch)
// taking no row. With no catches (a counter that is missing, not a number or not above 0, or no
// record left under it) it shows the empty-state panel and hides the rows card; otherwise it hides
// the empty state, shows the rows card and fills a row slot of contentPanel per record: child 0
// of a slot shows the date, child 1 the name, child 2 the weight and "KG". A log without gaps
// fills the same slots with the same texts as records count, count - 1, ... always have.
// Each stored text is cut to kMaxShownCharacters characters (with "…"), so that a damaged or
// hostile log cannot hand the view a label of megabytes. Slots beyond the rows filled are left as
// they are, except those that a gap left without a record among the first min(count, 20): those
// are hidden, so that no slot shows a removed catch.
//
// Ownership: contentPanel, emptyState and rowsCard point into the scene (filled by the screen
// layout; rowsCard may be contentPanel itself). Each refresh uses its own INI store.
// Threads: main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/component.h"
#include "host/scene_object.h"
#include "logbook/catch_log.h"

namespace creel {

class ListJob : public host::Component {
 public:
  static constexpr int kRows = 20;
  // The most characters (Unicode code points) a row shows of a stored date, name or weight.
  static constexpr std::size_t kMaxShownCharacters = 200;

  std::string path;  // the save directory, set when the component is created
  host::SceneObject* contentPanel = nullptr;  // row slots, by index
  host::SceneObject* emptyState = nullptr;    // shown while there are no catches
  host::SceneObject* rowsCard = nullptr;      // what holds the rows; hidden while there are none

  // The record that row slot `slot` shows since the last refresh, or none.
  [[nodiscard]] std::optional<logbook::Catch> RecordAt(std::size_t slot) const;

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;

 private:
  void Refresh();

  std::vector<logbook::Catch> shown_;  // the records of the rows filled, in slot order
};

}  // namespace creel
