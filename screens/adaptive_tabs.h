// AdaptiveTabs: keeps a stack's side panel (the catch list) on screen beside the tab shown when
// the window is wide, and back to one tab at a time when it is not. The view tells the width
// class (SetWidthClass); the change is made at the next frame, after MainUI's first frame (so a
// first start reads nothing before its save folder is there), or at once by Follow (a handler
// after the tab buttons' own, so that no frame shows the tab without the list). On a wide window
// the side panel is shown again (its refresh runs) each time another tab comes up; going narrow
// with two panels shown keeps the other one. whenTabChanged is told each time the tab beside the
// side panel changes on a wide window (the screen closes what was docked over the old one).
//
// Ownership: stack and side point into the scene (filled by the screen layout).
// Threads: main thread only.
#pragma once

#include <functional>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/view_props.h"

namespace creel {

class AdaptiveTabs : public host::Component {
 public:
  host::SceneObject* stack = nullptr;  // the tab panels
  host::SceneObject* side = nullptr;   // the one kept beside the others on a wide window
  std::function<void()> whenTabChanged;

  void SetWidthClass(host::WidthClass width);
  // Brings the panels in line with the width now; nothing before the first frame.
  void Follow();
  [[nodiscard]] bool IsWide() const noexcept { return wide_; }

 protected:
  void EachFrame() override;

 private:
  // The tab panel shown other than the side one, or nullptr.
  [[nodiscard]] host::SceneObject* OtherShown() const;

  bool wide_ = false;
  bool framed_ = false;  // a frame has run (MainUI's first frame has made the save folder)
  const host::SceneObject* last_other_ = nullptr;
};

}  // namespace creel
