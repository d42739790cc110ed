// AddPanelJob: the controller of the panel on which the user enters a catch (a name and a
// weight). clickSrue saves it as a new numbered record of the catch log "FishRecord.ini" in the
// save directory, dated with today's short date, then empties the inputs and hides the panel.
// The next number lies past the counter and past every "record" + N section whose N is within the
// counter's 32-bit range (sections beyond it can never be listed and are ignored).
// A save that fails throws (the inputs keep their text); SaveFailureText turns the failure into
// the one line the add panel shows.
//
// Ownership: the input fields point into the scene (filled by the screen layout); the component
// owns none of them. Each save uses its own INI store, dropped before the handler returns.
// Threads: main thread only.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "host/component.h"
#include "host/text.h"
#include "host/widgets.h"

namespace creel {

// Thrown by clickSrue when the record counter has reached its largest value.
class RecordNumbersUsedUp : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "保存失败：" and a short reason in plain words for a failure that clickSrue threw (a file that is
// locked, not a regular file, not writable, a full disk, the numbers used up, ...); for a log that
// another program holds, a line that asks to try again later. SaveFailure is that line as a named
// text (drawn in the reader's language), SaveFailureText its Chinese, SaveFailureReason the
// reason alone (a fixed text named with host::Tr).
[[nodiscard]] host::NamedText SaveFailure(const std::exception& failure);
[[nodiscard]] std::string SaveFailureText(const std::exception& failure);
[[nodiscard]] std::string SaveFailureReason(const std::exception& failure);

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
