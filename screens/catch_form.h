// CatchForm: what the add panel offers beyond its own three inputs and handlers (AddPanelJob): a
// date field (today unless the person picks an earlier day), a note, the names already in the log
// suggested as a name is typed, "save and add another", and an edit mode in which the same form
// corrects a stored catch.
//
// Saving adds the entered catch as a new record (logbook::AddCatch: the same record layout as the
// plain save, so that a save on today's date without a note writes what AddPanelJob::clickSrue
// writes) with the chosen day's short date and the note; then Save closes the panel through
// AddPanelJob::clickClose, while SaveAndAddAnother keeps it open, empties name, weight and note
// (the day stays, for the next catch of the same outing) and puts the focus in the name field.
// In edit mode (BeginEdit) the heading and the save button say so, "save and add another" and
// clear are hidden, and Save rewrites that record in place (logbook::EditCatch), keeping its
// stored date text unless another day was picked. A record changed or removed elsewhere since it
// was read is not written: the warning line says so. Leaving the panel (another tab, cancel)
// ends the edit mode and empties the form.
//
// While the name is empty both save buttons are disabled (host::Button::SetEnabledWhen), and Save
// refuses an empty name silently. A weight that does
// not read as a weight (logbook::ReadWeight), or reads as a negative one, gets a quiet hint under
// its field; it is still saved verbatim. The name field offers at most
// logbook::NameSuggestions::kMostShown names that begin with what was typed, most used first (never
// the exact text typed), from an index of the log built each time the panel is shown and kept in
// step with the saves made here.
//
// Failures of a save go to the warning line ("保存失败：" and why) and on to the console log; the
// inputs keep their text.
//
// Ownership: the fields point into the scene (filled by the screen layout); the component owns
// the suggestions index and, in edit mode, the record as it was read.
// Threads: main thread only.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/text.h"
#include "host/widgets.h"
#include "logbook/catch_log.h"
#include "logbook/name_suggestions.h"
#include "screens/add_panel_job.h"
#include "screens/background_job.h"

namespace creel {

// Today's local date as a calendar day.
[[nodiscard]] host::CalendarDay LocalToday();
// The calendar day that a stored short date text stands for in the process locale (the text that
// FormatShortDate gives for that day), or none.
[[nodiscard]] std::optional<host::CalendarDay> ReadShortDate(const std::string& text);

// "保存失败：" and why, for a failure of the form's save (the texts of SaveFailureText, and the
// form's own: a note too long or with a line break, the numbers used up).
// FormFailure: the same as a named text (drawn in the reader's language).
[[nodiscard]] host::NamedText FormFailure(const std::exception& failure);
[[nodiscard]] std::string FormFailureText(const std::exception& failure);

// `what` ("删除失败", "撤销失败", "恢复失败", ...), "：" and why, for a failure of a removal, an
// undo, a restore or emptying the trash: a record changed or gone elsewhere, a trash entry gone
// or damaged, and otherwise the reasons of SaveFailureText.
// KeepingFailure: the same as a named text; `what` is a fixed text named with host::Tr.
[[nodiscard]] host::NamedText KeepingFailure(const char* what, const std::exception& failure);
[[nodiscard]] std::string KeepingFailureText(std::string_view what, const std::exception& failure);

class CatchForm : public host::Component {
 public:
  AddPanelJob* add = nullptr;  // the panel's name, weight and tips inputs and its handlers
  host::DateInput* dateField = nullptr;
  host::TextInput* noteField = nullptr;
  host::TextLabel* heading = nullptr;
  host::TextLabel* weightHint = nullptr;  // empty while the weight reads as one
  host::TextLabel* storedDate = nullptr;  // edit mode: the date as stored; empty otherwise
  host::TextLabel* warning = nullptr;     // why the last save did not go through
  host::Button* saveButton = nullptr;
  host::Button* saveNextButton = nullptr;
  host::SceneObject* addOnly = nullptr;  // shown only while adding (save and add another, clear)
  std::string path;                      // the save directory, set when the component is created

  // After a save went through: the record as stored.
  std::function<void(const logbook::Catch&)> whenAdded;
  std::function<void(const logbook::Catch&)> whenEdited;
  // Edit mode was left without saving (cancel): the record as it was read.
  std::function<void(const logbook::Catch&)> whenEditCancelled;

  // Adds the entered catch (or, in edit mode, rewrites the record), then closes the panel.
  void Save();
  // Adds the entered catch and keeps the panel open for the next one (adding only).
  void SaveAndAddAnother();
  // After AddPanelJob::clickInit: empties the note, puts the day back to today, hides the warning.
  void Clear();
  // After AddPanelJob::clickClose: as Clear, and ends the edit mode (whenEditCancelled).
  void Cancel();
  // Fills the form with a stored record and shows the panel in edit mode.
  void BeginEdit(const logbook::Catch& record);
  [[nodiscard]] bool Editing() const noexcept { return editing_.has_value(); }
  // For tests and tools: waits for the names of the log to be read and takes them in; whether a
  // read is under way.
  void WaitForNames();
  [[nodiscard]] bool Busy() const noexcept { return names_job_.Running(); }

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void WhenDisabled() override;
  void EachFrame() override;

 private:
  [[nodiscard]] logbook::NewCatch Entered() const;
  [[nodiscard]] std::string LogFile() const;
  // Adds the entered catch; the record as stored, or none when the name is empty.
  std::optional<logbook::Catch> AddEntered();
  void SaveEdit();
  void Fail(const std::exception& failure);
  void ShowMode();
  void ResetExtras();
  // Brings the suggestions and the weight hint in line with the inputs.
  void Follow(bool force);
  void LoadNames();

  logbook::NameSuggestions names_;
  BackgroundJob names_job_;
  bool names_again_ = false;  // read the names again once the current read is over
  std::optional<logbook::Catch> editing_;
  host::CalendarDay edit_day_{};  // the day shown when the edit began
  std::string followed_name_;
  std::string followed_weight_;
};

}  // namespace creel
