/*
 * Keeps the language choice in force and marks the matching button. WhenCreated reads the stored
 * choice; Choose stores a new one, marks it and applies it, in that order.
 */
#include "screens/language_panel.h"

#include <exception>

#include "host/platform.h"
#include "host/scene_object.h"
#include "host/text.h"
#include "host/view_props.h"
#include "screens/app_settings.h"
#include "screens/main_ui.h"
#include "screens/required.h"

namespace creel {
using screens_detail::Required;

// Falls back to the default directory while mainUI is not linked or its path is still empty.
std::string LanguagePanel::SaveDir() const {
  if (mainUI != nullptr && !mainUI->path.empty()) return mainUI->path;
  return host::Paths::PersistentData() + "/Save";
}

void LanguagePanel::WhenCreated() {
  AppSettings::ReadProblem problem = AppSettings::ReadProblem::None;
  choice_ = LanguageSetting::Read(AppSettings(SaveDir()), problem);
  ShowChoice();
}

void LanguagePanel::Choose(std::string_view choice) {
  choice_ = choice;
  host::TextLabel& shown = Required(note, "LanguagePanel.note");
  try {
    AppSettings(SaveDir()).WriteText(LanguageSetting::kSection, LanguageSetting::kKey,
                                     std::string(choice));
    shown.SetText("");
  } catch (const std::exception& failure) {
    shown.SetText(host::TrArgs("无法保存设置：%1", {failure.what()}));
  }
  ShowChoice();
  // Outside the try block, so a failed write is noted but does not stop the change of language.
  host::Language::Choose(choice_);
}

void LanguagePanel::ShowChoice() {
  const auto mark = [](host::Button* button, bool on) {
    button->Owner().EditProps([on](host::ViewProps& props) { props.checked = on; });
  };
  // The marks are set independently: if choice_ equals none of the three values, no button is on.
  mark(systemButton, choice_ == host::Language::kSystem);
  mark(chineseButton, choice_ == host::Language::kChinese);
  mark(englishButton, choice_ == host::Language::kEnglish);
}

}  // namespace creel
