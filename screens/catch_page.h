// CatchPage: the controller of the overlay that shows one catch in full: its name (wrapped, never
// cut), weight, date, note and record number, with the buttons to correct it, remove it and go
// back. The page shows the record as it was read when the page was opened (from the list or the
// history); a correction or removal of a record that has changed or gone since is refused by the
// log (logbook::CatchConflict) and the page says so in one line, writing nothing.
//
// Remove moves the record into the trash (logbook::RemoveCatch), closes the page and tells
// whenRemoved (the screen offers to undo). Edit closes the page and tells whenEditAsked (the
// screen opens the add form in edit mode). A failure to remove says "删除失败：" and why on the
// page and goes on to the console log.
//
// Ownership: the fields point into the scene (filled by the screen layout); the page owns the
// record it shows. Threads: main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/component.h"
#include "host/text.h"
#include "host/widgets.h"
#include "logbook/catch_log.h"
#include "logbook/catch_trash.h"

namespace creel {

class CatchPage : public host::Component {
 public:
  // The most characters a page shows of a stored text (a hostile file cannot hand the view a
  // label of megabytes); more than any input lets a person type.
  static constexpr std::size_t kMaxShownCharacters = 2000;

  host::TextLabel* nameText = nullptr;
  host::TextLabel* weightText = nullptr;
  host::TextLabel* dateText = nullptr;
  host::TextLabel* noteText = nullptr;  // empty when the catch has no note
  host::TextLabel* numberText = nullptr;
  host::TextLabel* statusText = nullptr;  // why the last edit or removal did not go through
  std::string path;                       // the save directory, set when the component is created

  std::function<void(const logbook::TrashEntry&)> whenRemoved;
  std::function<void(const logbook::Catch&)> whenEditAsked;

  // Shows the overlay with that record.
  void Open(const logbook::Catch& record);
  // Hides the overlay.
  void Close();
  void Edit();
  void Remove();
  // The record shown (the last one opened).
  [[nodiscard]] const std::optional<logbook::Catch>& Record() const noexcept { return record_; }

 protected:
  void WhenCreated() override;

 private:
  void Say(const std::string& line);
  void Say(host::NamedText line);
  std::optional<logbook::Catch> record_;
};

}  // namespace creel
