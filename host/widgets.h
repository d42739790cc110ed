// Widgets as data: the text label, text input, date input, check box, button, image and line log
// that a scene
// object may carry. A scene object owns at most one widget; the widget knows the object that
// carries it. A view (the Qt window, or a test) reads them after each frame and writes user input
// back. Threads: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"

namespace creel::host {

class SceneObject;

// A counter that grows with every change of any widget or of any object's visibility, so that a
// view can tell cheaply whether anything needs redrawing.
class SceneRevision {
 public:
  [[nodiscard]] static std::uint64_t Current() noexcept;
  static void Bump() noexcept;
};

class Widget {
 public:
  explicit Widget(SceneObject& owner) : owner_(&owner) {}
  virtual ~Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  [[nodiscard]] SceneObject& Owner() const noexcept { return *owner_; }

 private:
  SceneObject* owner_;
};

class TextLabel final : public Widget {
 public:
  explicit TextLabel(SceneObject& owner, std::string text = {});
  [[nodiscard]] const std::string& Text() const noexcept { return text_; }
  // A plain text (a view shows it in the reader's language when it is one of the fixed texts).
  void SetText(std::string text);
  // A named text: Text() is its Chinese, Name() what a view translates.
  void SetText(NamedText text);
  [[nodiscard]] const NamedText* Name() const noexcept { return name_ ? &*name_ : nullptr; }

 private:
  std::string text_;
  std::optional<NamedText> name_;
};

class TextInput final : public Widget {
 public:
  explicit TextInput(SceneObject& owner, std::string placeholder = {});
  [[nodiscard]] const std::string& Text() const noexcept { return text_; }
  void SetText(std::string text);
  [[nodiscard]] const std::string& Placeholder() const noexcept { return placeholder_; }
  void SetPlaceholder(std::string placeholder);
  // Several lines of text (a feedback form) rather than one.
  [[nodiscard]] bool Multiline() const noexcept { return multiline_; }
  void SetMultiline(bool multiline);
  // The most characters (Unicode code points) a person can type; 0: no limit. A view enforces it
  // on typing; SetText stores what it is given.
  [[nodiscard]] std::size_t MaxLength() const noexcept { return max_length_; }
  void SetMaxLength(std::size_t characters);
  // Texts a person may pick instead of typing on (a view lists them under a one-line input while
  // it has the focus; picking one sets the text). Empty: nothing offered.
  [[nodiscard]] const std::vector<std::string>& Suggestions() const noexcept {
    return suggestions_;
  }
  void SetSuggestions(std::vector<std::string> suggestions);
  // Asks the view to put the keyboard focus into this input at its next sync; FocusRequests
  // counts the requests, so that a view can tell a new one from one it has served.
  void RequestFocus();
  [[nodiscard]] std::uint64_t FocusRequests() const noexcept { return focus_requests_; }

 private:
  std::string text_;
  std::string placeholder_;
  bool multiline_ = false;
  std::size_t max_length_ = 0;
  std::vector<std::string> suggestions_;
  std::uint64_t focus_requests_ = 0;
};

// A calendar day (Gregorian year, month 1-12, day 1-31).
struct CalendarDay {
  int year = 1970;
  int month = 1;
  int day = 1;

  friend auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

// A date input: one calendar day, chosen between an earliest and a latest day (inclusive). A view
// shows it in the desktop's date form with a calendar to pick from and writes the person's choice
// back with SetDay. SetDay and SetRange keep the day within the range.
class DateInput final : public Widget {
 public:
  explicit DateInput(SceneObject& owner, CalendarDay day = {});
  [[nodiscard]] CalendarDay Day() const noexcept { return day_; }
  void SetDay(CalendarDay day);
  [[nodiscard]] CalendarDay Earliest() const noexcept { return earliest_; }
  [[nodiscard]] CalendarDay Latest() const noexcept { return latest_; }
  // Throws std::invalid_argument when earliest lies after latest.
  void SetRange(CalendarDay earliest, CalendarDay latest);

 private:
  CalendarDay day_;
  CalendarDay earliest_{1900, 1, 1};
  CalendarDay latest_{9999, 12, 31};
};

class CheckBox final : public Widget {
 public:
  explicit CheckBox(SceneObject& owner, std::string caption = {});
  [[nodiscard]] bool IsOn() const noexcept { return on_; }
  void SetOn(bool on);
  [[nodiscard]] const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(std::string caption);

 private:
  bool on_ = false;
  std::string caption_;
};

class Button final : public Widget {
 public:
  explicit Button(SceneObject& owner, std::string caption = {});
  [[nodiscard]] const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(std::string caption);
  // A named caption: Caption() is its Chinese, Name() what a view translates.
  void SetCaption(NamedText caption);
  [[nodiscard]] const NamedText* Name() const noexcept { return name_ ? &*name_ : nullptr; }
  void AddHandler(std::function<void()> handler);
  [[nodiscard]] std::size_t HandlerCount() const noexcept { return handlers_.size(); }
  // Runs every handler in the order added. A handler that throws ends that handler only: the
  // failure goes to the console log as an error line and the next handler runs. A disabled
  // button runs none.
  void Click();
  // Whether the button takes clicks (a view draws a disabled one greyed and lets no click or key
  // reach it): set with SetEnabled, and, when a condition is given, only while it holds. The
  // condition is asked each time (by Click, and by a view whenever the scene changed), so it must
  // read only the scene (widgets, visibility), whose every change a view notices, and be cheap.
  // Enabled, without a condition, unless set otherwise.
  [[nodiscard]] bool IsEnabled() const;
  void SetEnabled(bool enabled);
  void SetEnabledWhen(std::function<bool()> condition);

 private:
  std::string caption_;
  std::optional<NamedText> name_;
  bool enabled_ = true;
  std::function<bool()> enabled_when_;
  std::vector<std::function<void()>> handlers_;
};

// A log of text lines, newest first, bounded: it keeps at most kMaxLines lines, each cut to
// kMaxLineCharacters characters (Unicode code points) with "…" at the end. Adding a line costs the
// same whatever the log holds, and a view can bring itself up to date by adding only the lines
// added since it last looked (Added() counts every line ever added).
class LineLog final : public Widget {
 public:
  static constexpr std::size_t kMaxLines = 200;
  static constexpr std::size_t kMaxLineCharacters = 1000;

  explicit LineLog(SceneObject& owner);
  // Puts the line on top, without one trailing line feed and cut as above; the oldest line goes
  // once there are more than kMaxLines. A line may hold further line feeds of its own.
  void AddLine(std::string_view line);
  // The lines, newest first, without their trailing line feed.
  [[nodiscard]] const std::deque<std::string>& Lines() const noexcept { return lines_; }
  // How many lines were ever added (a view compares it with the count it has drawn).
  [[nodiscard]] std::uint64_t Added() const noexcept { return added_; }
  // The whole log as one text, newest line first, each line followed by a line feed. For tests
  // and tools: it costs the whole log.
  [[nodiscard]] std::string Text() const;

 private:
  std::deque<std::string> lines_;
  std::uint64_t added_ = 0;
};

// The first `maxCharacters` Unicode code points of a UTF-8 text, with "…" appended when anything
// was cut. Never splits a multi-byte sequence; bytes that are not valid UTF-8 count one each.
[[nodiscard]] std::string CutText(std::string_view text, std::size_t maxCharacters);

class Image final : public Widget {
 public:
  explicit Image(SceneObject& owner, std::string source = {});
  [[nodiscard]] const std::string& Source() const noexcept { return source_; }

 private:
  std::string source_;
};

}  // namespace creel::host
