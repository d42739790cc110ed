// Widgets as data: the text label, text input, check box, button and image that a scene object
// may carry. A scene object owns at most one widget; the widget knows the object that carries it.
// A view (the Qt window, or a test) reads them after each frame and writes user input back.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  void SetText(std::string text);

 private:
  std::string text_;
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

 private:
  std::string text_;
  std::string placeholder_;
  bool multiline_ = false;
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
  void AddHandler(std::function<void()> handler);
  [[nodiscard]] std::size_t HandlerCount() const noexcept { return handlers_.size(); }
  // Runs every handler in the order added. A handler that throws ends that handler only: the
  // failure goes to the console log as an error line and the next handler runs.
  void Click();

 private:
  std::string caption_;
  std::vector<std::function<void()>> handlers_;
};

class Image final : public Widget {
 public:
  explicit Image(SceneObject& owner, std::string source = {});
  [[nodiscard]] const std::string& Source() const noexcept { return source_; }

 private:
  std::string source_;
};

}  // namespace creel::host
