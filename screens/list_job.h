// ListJob: the controller of the catch list panel. Each time its panel is shown it reads the
// catch log "FishRecord.ini" again and fills up to twenty row slots of contentPanel, newest
// record first: child 0 of a slot shows the date, child 1 the name, child 2 the weight and "KG".
// Slots beyond the rows filled are left as they are.
//
// Ownership: contentPanel points into the scene (filled by the screen layout). Each refresh uses
// its own INI store.
// Threads: main thread only.
#pragma once

#include <string>

#include "host/component.h"
#include "host/scene_object.h"

namespace creel {

class ListJob : public host::Component {
 public:
  static constexpr int kRows = 20;

  std::string path;                         // the save directory, set when the component is created
  host::SceneObject* contentPanel = nullptr;  // row slots, by index

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;

 private:
  void Refresh();
};

}  // namespace creel
