// The Qt side of the form widgets that the view draws beside its basic kinds: a date input (a
// date edit with a calendar to pick from), the suggestions a one-line input offers as one types
// (a pop-up list under the input: arrow keys and Enter, or a tap), rows that act as one button
// (a click, a tap, Enter or Space while the row has the focus), and the text of a label that may
// break inside a word.
//
// Ownership: every object made here is a Qt child of the widget it serves and goes with it.
// Threads: Qt's GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/widgets.h"

class QDateEdit;
class QLineEdit;
class QWidget;

namespace creel::qt {

// A date edit in the desktop's short date form, with a calendar pop-up. `on_pick` runs with the
// day each time the person changes it (not when SetDateEdit does).
QDateEdit* MakeDateEdit(QWidget* parent, std::function<void(host::CalendarDay)> on_pick);
// Shows the input's day and range; no signal reaches on_pick.
void SetDateEdit(QDateEdit& edit, const host::DateInput& input);

// The suggestions of one line input: a pop-up list under it, offered while the person types.
// Picking one (Enter on a highlighted entry, a click or a tap) sets the line's text, which
// reaches the scene as typing does.
class LineSuggestions {
 public:
  explicit LineSuggestions(QLineEdit& line);
  // The texts offered now. The list opens only when they changed after the person typed (never
  // after a pick or a text set by the program) and the line has the focus; none closes it.
  void Set(const std::vector<std::string>& suggestions);
  // Whether the Enter key now being handled picked a suggestion (it then goes no further: picking
  // a name does not also press the form's Enter button). Asking takes the answer: the next Enter
  // is a plain one again.
  [[nodiscard]] bool TakeEnterPicked() noexcept { return std::exchange(picked_, false); }

 private:
  QLineEdit& line_;
  std::vector<std::string> shown_;
  bool typed_;           // the person typed since the last pick (or, before this was made, at all)
  bool picked_ = false;  // a pick is being handled (until the event loop turns)
};

// Makes `row` act as one button: a left click or a tap inside it, or Enter, Return or Space while
// it has the focus, calls on_activate. The row becomes a Tab stop.
void MakeActivatable(QWidget& row, std::function<void()> on_activate);

// The text with a break opportunity (a zero-width space) between the characters of every word
// longer than twelve, so that a wrapping label may break a long word anywhere rather than run past
// its width, while a short word (a number, "catches") stays whole on its line.
[[nodiscard]] QString BreakableAnywhere(const QString& text);

}  // namespace creel::qt
