/*
 * Holds the state of the widgets and records its visible changes in one shared revision counter.
 * Setters store the value and then bump the counter; several return early when nothing differs,
 * which spares a view needless work. Texts and captions given by name keep their Chinese and the
 * name in step. Clicks run in the other direction, from Button::Click through Engine::RunGuarded
 * to the handlers.
 */
#include "host/widgets.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/engine.h"

namespace creel::host {
namespace {
// Relaxed order is enough because the number publishes no other data; readers only compare it with
// a value they saw before.
std::atomic<std::uint64_t> g_revision{1};
}  // namespace

std::uint64_t SceneRevision::Current() noexcept {
  return g_revision.load(std::memory_order_relaxed);
}
void SceneRevision::Bump() noexcept { g_revision.fetch_add(1, std::memory_order_relaxed); }

TextLabel::TextLabel(SceneObject& owner, std::string text)
    : Widget(owner), text_(std::move(text)) {}

void TextLabel::SetText(std::string text) {
  // An equal plain text still counts as a change while a name is set, since the name must go or a
  // view would keep translating from it.
  if (text == text_ && !name_) return;
  text_ = std::move(text);
  name_.reset();
  SceneRevision::Bump();
}

void TextLabel::SetText(NamedText text) {
  // Compares names, not Chinese texts: two names can read the same in Chinese yet differ in
  // disambiguation and so in translation.
  if (name_ && *name_ == text) return;
  text_ = text.Chinese();
  name_ = std::move(text);
  SceneRevision::Bump();
}

TextInput::TextInput(SceneObject& owner, std::string placeholder)
    : Widget(owner), placeholder_(std::move(placeholder)) {}

void TextInput::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  SceneRevision::Bump();
}

void TextInput::SetPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  SceneRevision::Bump();
}

void TextInput::SetMultiline(bool multiline) {
  multiline_ = multiline;
  SceneRevision::Bump();
}

void TextInput::SetMaxLength(std::size_t characters) {
  max_length_ = characters;
  SceneRevision::Bump();
}

void TextInput::SetSuggestions(std::vector<std::string> suggestions) {
  if (suggestions == suggestions_) return;
  suggestions_ = std::move(suggestions);
  SceneRevision::Bump();
}

void TextInput::RequestFocus() {
  // The bump is needed because no other state changes, so a view would not otherwise look for the
  // request.
  ++focus_requests_;
  SceneRevision::Bump();
}

DateInput::DateInput(SceneObject& owner, CalendarDay day) : Widget(owner), day_(day) {}

void DateInput::SetDay(CalendarDay day) {
  // Clamping comes before the comparison, so a day past latest_ is no change when day_ is already
  // latest_. Days compare by year, then month, then day.
  day = std::clamp(day, earliest_, latest_);
  if (day == day_) return;
  day_ = day;
  SceneRevision::Bump();
}

void DateInput::SetRange(CalendarDay earliest, CalendarDay latest) {
  // Checked before anything is stored, so a throw leaves the old range and day intact; std::clamp
  // also requires its bounds in order.
  if (latest < earliest) throw std::invalid_argument("a date range that ends before it begins");
  earliest_ = earliest;
  latest_ = latest;
  day_ = std::clamp(day_, earliest_, latest_);
  SceneRevision::Bump();
}

CheckBox::CheckBox(SceneObject& owner, std::string caption)
    : Widget(owner), caption_(std::move(caption)) {}

void CheckBox::SetOn(bool on) {
  if (on == on_) return;
  on_ = on;
  SceneRevision::Bump();
}

void CheckBox::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  SceneRevision::Bump();
}

Button::Button(SceneObject& owner, std::string caption)
    : Widget(owner), caption_(std::move(caption)) {}

void Button::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  name_.reset();
  SceneRevision::Bump();
}

void Button::SetCaption(NamedText caption) {
  // The Chinese must be read before the name is moved away.
  caption_ = caption.Chinese();
  name_ = std::move(caption);
  SceneRevision::Bump();
}

// An empty function is accepted and counted by HandlerCount, but Click passes over it.
void Button::AddHandler(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }

void Button::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  SceneRevision::Bump();
}

// enabled_ wins: while it is false the condition is not even asked.
bool Button::IsEnabled() const { return enabled_ && (!enabled_when_ || enabled_when_()); }

// An empty function removes the condition. Functions cannot be compared, so this bumps every time.
void Button::SetEnabledWhen(std::function<bool()> condition) {
  enabled_when_ = std::move(condition);
  SceneRevision::Bump();
}

void Button::Click() {
  // Asked once, before the first handler: a handler that disables the button does not stop the
  // ones after it.
  if (!IsEnabled()) return;
  // Copy first: a handler may add handlers (the list must not change under the loop).
  const std::vector<std::function<void()>> handlers = handlers_;
  for (const auto& handler : handlers) {
    if (handler) Engine::RunGuarded(handler);
  }
}

LineLog::LineLog(SceneObject& owner) : Widget(owner) {}

void LineLog::AddLine(std::string_view line) {
  // Drops a single line feed: "a\n\n" is stored as "a\n".
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  lines_.push_front(CutText(line, kMaxLineCharacters));
  while (lines_.size() > kMaxLines) lines_.pop_back();
  // Keeps counting after old lines are dropped: after 250 additions Lines() holds 200 and Added()
  // is 250, so a view that is further behind than Lines() is long has to redraw them all.
  ++added_;
  SceneRevision::Bump();
}

std::string LineLog::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

// Walks the text by lead byte, with `at` counting bytes and `characters` counting code points, so
// the cut always falls between sequences.
std::string CutText(std::string_view text, std::size_t maxCharacters) {
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < text.size() && characters < maxCharacters) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    // Bytes 0x80 to 0xC1 and those above 0xF4 cannot begin a valid sequence, so they keep length
    // 1.
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4;
    // A sequence counts as one character only when all its continuation bytes are there.
    if (length > 1) {
      if (at + length > text.size()) {
        length = 1;
      } else {
        for (std::size_t i = 1; i < length; ++i) {
          if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            // Advancing by one byte lets the next byte be judged as a lead itself, so a broken
            // sequence does not swallow the valid character after it.
            length = 1;
            break;
          }
        }
      }
    }
    at += length;
    ++characters;
  }
  // Tests bytes left, not characters counted, so a text of exactly maxCharacters gets no "…". For
  // "你好吗" with a limit of 2, `at` stops at 6 of 9 bytes and the result is "你好…", one character
  // over the limit.
  if (at >= text.size()) return std::string(text);
  std::string cut(text.substr(0, at));
  cut += "…";
  return cut;
}

Image::Image(SceneObject& owner, std::string source) : Widget(owner), source_(std::move(source)) {}

}  // namespace creel::host
