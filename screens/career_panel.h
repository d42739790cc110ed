// CareerPanel: the push preference panel. Choosing on or off (Clicksure) shows the confirmation
// panel with a message telling which setting is now in force; ShowPanel shows or closes it. It
// needs only panelsure and sol: the choice buttons btn1 and btn2 belong to the scene, which binds
// them and shows which one is chosen (screens/layout.cpp); the component never reads or changes
// them. The choice is only shown: nothing is stored or sent.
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
  host::Button* btn1 = nullptr;            // the scene's "on" choice (never read or changed here)
  host::Button* btn2 = nullptr;            // the scene's "off" choice (never read or changed here)
  host::SceneObject* panelsure = nullptr;  // the confirmation panel
  host::TextLabel* sol = nullptr;          // the confirmation message

  // Shows panelsure, then tells whether personalised push is now on (flag) or off.
  void Clicksure(bool flag);
  // Shows panelsure when gla is true, hides it otherwise; sol keeps its text.
  void ShowPanel(bool gla);
};

}  // namespace creel
