#include "host/widgets.h"

#include <atomic>

#include "host/engine.h"

namespace creel::host {
namespace {
std::atomic<std::uint64_t> g_revision{1};
}  // namespace

std::uint64_t SceneRevision::Current() noexcept { return g_revision.load(std::memory_order_relaxed); }
void SceneRevision::Bump() noexcept { g_revision.fetch_add(1, std::memory_order_relaxed); }

TextLabel::TextLabel(SceneObject& owner, std::string text) : Widget(owner), text_(std::move(text)) {}

void TextLabel::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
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
  SceneRevision::Bump();
}

void Button::AddHandler(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }

void Button::Click() {
  // Copy first: a handler may add handlers (the list must not change under the loop).
  const std::vector<std::function<void()>> handlers = handlers_;
  for (const auto& handler : handlers) {
    if (handler) Engine::RunGuarded(handler);
  }
}

Image::Image(SceneObject& owner, std::string source) : Widget(owner), source_(std::move(source)) {}

}  // namespace creel::host
