/*
 * Each frame, or on a direct call of Follow, finds the first shown panel other than the side one
 * and shows or hides the side panel to suit the width.
 */
#include "screens/adaptive_tabs.h"

namespace creel {

void AdaptiveTabs::SetWidthClass(host::WidthClass width) {
  wide_ = width == host::WidthClass::Wide;
}

host::SceneObject* AdaptiveTabs::OtherShown() const {
  if (stack == nullptr) return nullptr;
  for (std::size_t i = 0; i < stack->ChildCount(); ++i) {
    host::SceneObject& panel = stack->Child(i);
    if (&panel != side && panel.IsShown()) return &panel;
  }
  return nullptr;
}

void AdaptiveTabs::EachFrame() {
  framed_ = true;
  Follow();
}

void AdaptiveTabs::Follow() {
  if (side == nullptr || !framed_) return;
  host::SceneObject* const other = OtherShown();
  if (wide_) {
    if (other != nullptr && !side->IsShown()) side->SetShown(true);
    if (other != nullptr && other != last_other_ && whenTabChanged) whenTabChanged();
  } else if (other != nullptr && side->IsShown()) {
    side->SetShown(false);
  }
  // Also stored while narrow, so widening over an unchanged tab does not call whenTabChanged.
  last_other_ = other;
}

}  // namespace creel
