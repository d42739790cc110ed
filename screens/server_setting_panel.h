// ServerSettingPanel: the feedback server's address on the settings tab. The input holds the
// stored address ("Settings.ini", section "server"; empty: none stored, and the placeholder shows
// the default the link uses then). As the person types, the note under it says whether the text
// is a usable address (ServerSetting::Normalize) and the save button is enabled only for a
// usable one (or an empty input, which removes the stored one) that differs from what is stored.
// Saving stores it; the next 重新连接 or start connects there. A settings file that cannot be
// read is said in the note, and the default is what the link uses.
//
// Ownership: the widget fields point into the scene (filled by the screen layout) and mainUI to
// the screen's controller (for its default address); the component owns none of them. Every
// settings store it uses lives for one call.
// Threads: main thread only.
#pragma once

#include <optional>
#include <string>

#include "host/component.h"
#include "host/widgets.h"

namespace creel {

class MainUI;

class ServerSettingPanel : public host::Component {
 public:
  host::TextInput* addressInput = nullptr;  // the address as typed
  host::TextLabel* addressNote = nullptr;   // what is wrong with it, or what saving does
  host::Button* saveButton = nullptr;       // ClickSave
  MainUI* mainUI = nullptr;

  // Stores the typed address (an empty input removes the stored one). A text that is not usable
  // stores nothing. A file that cannot be written is said in the note (and the failure goes on).
  void ClickSave();
  // Reads the stored address into the input again (what the tab shows when it first opens).
  void Load();

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void EachFrame() override;

 private:
  // Whether the input's text may be saved: usable (or empty) and not what is stored.
  [[nodiscard]] bool SaveAllowed() const;
  [[nodiscard]] std::string SaveDir() const;
  [[nodiscard]] std::string DefaultEndpoint() const;
  // The note and the save button for the input's text.
  void Validate();

  bool loaded_ = false;
  std::optional<std::string> stored_;  // the usable address stored, as "host:port"
  std::string problem_;                // why the file was not read ("" when it was)
  std::string seen_;                   // the input's text when last validated
};

}  // namespace creel
