/*
 * Keeps the address input, the note under it and the save button in step with one stored setting.
 * WhenEnabled loads the setting once, EachFrame notices edited text and has Validate rewrite the
 * note, and ClickSave writes the setting and then updates stored_. An absent value stands for the
 * default address throughout, so blank text and an unset stored_ compare equal.
 */
#include "screens/server_setting_panel.h"

#include <exception>
#include <utility>

#include "host/platform.h"
#include "host/text.h"
#include "screens/app_settings.h"
#include "screens/main_ui.h"
#include "screens/required.h"

namespace creel {
using screens_detail::Required;

std::string ServerSettingPanel::SaveDir() const {
  if (mainUI != nullptr && !mainUI->path.empty()) return mainUI->path;
  return host::Paths::PersistentData() + "/Save";
}

std::string ServerSettingPanel::DefaultEndpoint() const {
  return mainUI != nullptr ? mainUI->serverEndpoint : std::string();
}

void ServerSettingPanel::WhenCreated() {
  if (saveButton != nullptr) saveButton->SetEnabledWhen([this] { return SaveAllowed(); });
}

// Works from the input's current text, not from seen_. Blank text leaves normalized empty, so it
// can be saved only while an address is stored: with stored_ "pond:7000", blank gives true and
// text that normalizes to "pond:7000" gives false.
bool ServerSettingPanel::SaveAllowed() const {
  if (addressInput == nullptr) return false;
  const std::string& typed = addressInput->Text();
  std::optional<std::string> normalized;
  if (!MainUI::IsBlank(typed)) {
    std::string why;
    normalized = ServerSetting::Normalize(typed, why);
    if (!normalized) return false;
  }
  return normalized != stored_;
}

// Loading only once keeps unsaved text when the tab is left and opened again.
void ServerSettingPanel::WhenEnabled() {
  if (!loaded_) Load();
}

void ServerSettingPanel::EachFrame() {
  if (Required(addressInput, "ServerSettingPanel.addressInput").Text() != seen_) Validate();
}

void ServerSettingPanel::Load() {
  // Set before anything can throw, so a failed load is not tried again on the next enable.
  loaded_ = true;
  AppSettings::ReadProblem problem = AppSettings::ReadProblem::None;
  const std::optional<std::string> text =
      AppSettings(SaveDir()).ReadText(ServerSetting::kSection, ServerSetting::kKey, problem);
  problem_ = AppSettings::ProblemText(problem);
  stored_.reset();
  std::string why;
  if (text) {
    stored_ = ServerSetting::Normalize(*text, why);
    if (!stored_)
      problem_ = host::Tr("Settings.ini 中保存的反馈服务器地址无效，正在使用默认地址。");
  }
  host::TextInput& input = Required(addressInput, "ServerSettingPanel.addressInput");
  input.SetPlaceholder(DefaultEndpoint());
  input.SetText(stored_.value_or(""));
  Validate();
}

void ServerSettingPanel::Validate() {
  const std::string& typed = Required(addressInput, "ServerSettingPanel.addressInput").Text();
  seen_ = typed;
  std::string why;
  std::optional<std::string> normalized;
  host::TextLabel& note = Required(addressNote, "ServerSettingPanel.addressNote");
  const bool blank = MainUI::IsBlank(typed);
  if (!blank) normalized = ServerSetting::Normalize(typed, why);
  const bool usable = blank || normalized;
  const bool changed = normalized != stored_;
  // The order is a priority: a bad address hides the file's problem, and that problem shows only
  // while the text still matches stored_.
  if (!usable) {
    note.SetText(why);
  } else if (!problem_.empty() && !changed) {
    note.SetText(problem_);
  } else if (blank) {
    note.SetText(changed
                     ? host::TrArgs("留空时使用默认地址 %1。保存后，下次“重新连接”或启动时使用。",
                                    {DefaultEndpoint()})
                     : host::TrArgs("留空时使用默认地址 %1。", {DefaultEndpoint()}));
  } else {
    const std::string port = std::to_string(ServerSetting::kDefaultPort);
    note.SetText(changed
                     ? host::TrArgs("端口省略时为 %1。保存后，下次“重新连接”或启动时使用。", {port})
                     : host::TrArgs("端口省略时为 %1。", {port}));
  }
  host::SceneRevision::Bump();  // the save button's state may have changed with stored_
}

void ServerSettingPanel::ClickSave() {
  const std::string typed = Required(addressInput, "ServerSettingPanel.addressInput").Text();
  std::optional<std::string> normalized;
  if (!MainUI::IsBlank(typed)) {
    std::string why;
    normalized = ServerSetting::Normalize(typed, why);
    if (!normalized) {
      Validate();
      return;  // nothing is stored
    }
  }
  if (normalized == stored_) return;
  host::TextLabel& note = Required(addressNote, "ServerSettingPanel.addressNote");
  try {
    // stored_ changes only after this returns, so after a failed write the button still offers the
    // same save.
    AppSettings(SaveDir()).WriteText(ServerSetting::kSection, ServerSetting::kKey, normalized);
  } catch (const std::exception& failure) {
    note.SetText(host::TrArgs("无法保存设置：%1", {failure.what()}));
    throw;
  }
  stored_ = normalized;
  problem_.clear();
  Required(addressInput, "ServerSettingPanel.addressInput").SetText(normalized.value_or(""));
  // Validate records the rewritten text in seen_, so EachFrame does not run it again and replace
  // the note set below.
  Validate();
  note.SetText(host::TrArgs("已保存。下次“重新连接”或启动时连接到 %1。",
                            {normalized.value_or(DefaultEndpoint())}));
}

}  // namespace creel
