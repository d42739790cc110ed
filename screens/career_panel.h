// CareerPanel: the push preference panel. Choosing on or off (Clicksure) marks the chosen button
// as the one that is on (its view property "checked" true, the other's false) and shows the
// confirmation panel with a message telling which setting is now in force; ShowPanel shows or
// closes it. The choice is only shown: nothing is stored or sent.
//
// Ownership: every field points into the scene (filled by the screen layout); the component owns
// none of them and has no state of its own.
// Threads: main thread only.
#pragma once

#include "host/component.h"
#include "host/scene_object.h"
#include "host/widgets.h"

namespace creel {

class CareerPanel : public host::Component {
 public:
  host::Button* btn1 = nullptr;            // "on" choice: a toggle, checked while on is chosen
  host::Button* btn2 = nullptr;            // "off" choice: a toggle, checked while off is chosen
  host::SceneObject* panelsure = nullptr;  // the confirmation panel
  host::TextLabel* sol = nullptr;          // the confirmation message

  // Checks btn1 when flag is true and btn2 otherwise (unchecking the other), shows panelsure,
  // then tells whether personalised push is now on (flag) or off.
  void Clicksure(bool flag);
  // Shows panelsure when gla is true, hides it otherwise; sol keeps its text.
  void ShowPanel(bool gla);
};

}  // namespace creel
