// LanguagePanel: the language choice on the settings tab: 跟随系统 (the system's preferred
// languages), 中文 and English, three toggles of which the one in force is on. A choice is stored
// in "Settings.ini" (LanguageSetting) and applied at once (host::Language::Choose): the window
// shows every text in the new language without a restart. A settings file that cannot be written
// is said in the note; the choice still applies until the program ends.
//
// Ownership: the widget fields point into the scene (filled by the screen layout) and mainUI to
// the screen's controller (for the save directory); the component owns none of them. Every
// settings store it uses lives for one call.
// Threads: main thread only.
#pragma once

#include <string>
#include <string_view>

#include "host/component.h"
#include "host/widgets.h"

namespace creel {

class MainUI;

class LanguagePanel : public host::Component {
 public:
  host::Button* systemButton = nullptr;   // 跟随系统
  host::Button* chineseButton = nullptr;  // 中文
  host::Button* englishButton = nullptr;  // English
  host::TextLabel* note = nullptr;        // why the choice was not stored ("" when it was)
  MainUI* mainUI = nullptr;

  // Stores and applies `choice` (one of host::Language's values): the buttons' handler.
  void Choose(std::string_view choice);
  // The choice in force (what the toggles show).
  [[nodiscard]] const std::string& Choice() const noexcept { return choice_; }

 protected:
  void WhenCreated() override;

 private:
  [[nodiscard]] std::string SaveDir() const;
  void ShowChoice();

  std::string choice_;
};

}  // namespace creel
