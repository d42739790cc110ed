// AddPanelJob: the controller of the panel on which the user enters a catch (a name and a
// weight). clickSrue saves it as a new numbered record of the catch log "FishRecord.ini" in the
// save directory, dated with today's short date, then empties the inputs and hides the panel.
//
// Ownership: the input fields point into the scene (filled by the screen layout); the component
// owns none of them. Each save uses its own INI store, dropped before the handler returns.
// Threads: main thread only.
#pragma once

#include <string>

#include "host/component.h"
#include "host/widgets.h"

namespace creel {

class AddPanelJob : public host::Component {
 public:
  host::TextInput* nameField = nullptr;
  host::TextInput* weightField = nullptr;
  host::TextInput* tipsField = nullptr;  // cleared with the others, never stored
  std::string path;                      // the save directory, set when the component is created

  // Saves the entered catch as a new record, then clickClose. An empty name saves nothing.
  void clickSrue();
  // Empties nameField, weightField and tipsField, in that order.
  void clickInit();
  // clickInit, then hides the panel that carries this component.
  void clickClose();

 protected:
  void WhenCreated() override;
};

}  // namespace creel
