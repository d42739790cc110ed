// SceneObject: a named node of the scene with its own shown/hidden flag, a parent, ordered
// children, owned components and at most one owned widget. "Visible" (shown in the hierarchy)
// means the object and every ancestor are shown. Showing or hiding an object fires the
// enable/disable hooks of every component below it whose effective state changes.
//
// Ownership: an Engine owns its root objects; each object owns its children, its components and
// its widget. Pointers and references to objects, components and widgets stay valid for the
// engine's life (nothing is removed while it runs).
//
// Layout hints: free key/value texts that the screen layout sets and a view reads; the core never
// interprets them. The Qt view understands:
//   "layout":  "column" (default), "row", "stack" (children on top of each other, filling the
//              object), "scroll" (a column inside a vertical scroll area)
//   "overlay": "1": drawn over the whole window, dimming what lies behind, its content centred
//   "role":    a style class for the style sheet ("card", "topbar", "tabbar", "tab", "primary",
//              "title", "muted", "log", ...)
//   "stretch": a number: the share of free space the object takes in its parent's layout
//   "align":   "left", "right", "center"
//   "wrap":    "1": a label that wraps its text
//   "elide":   "1": a one-line label that cuts its text with "…" to the width it gets, never
//              widening its parent; the full text is its tooltip and accessible text
//   "hideempty": "1": a label that takes no room while its text is empty
//   "buddy":   on a caption label: the name of the input it names (the input's accessible name
//              is the caption's text)
//   "a11y":    "row": a container read as one item, its accessible text the texts of its labels
//              joined with ", " in child order
//   "name":    an accessible name for a container or overlay (what a screen reader says)
//   "escape":  on an overlay: the name of the button that Esc clicks (no hint: Esc does nothing)
//   "enter":   on a container: the name of the button that Enter in one of its one-line inputs
//              clicks
//   "submit":  on a multiline input: the name of the button that Ctrl+Enter clicks
//   "checked": on a button: "1" or "0": a toggle that is on or off (drawn filled when on); no
//              hint: a plain button
//   "scrolltop": "1": a scroll area that shows its top each time it comes on screen
// Threads: main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/component.h"
#include "host/widgets.h"

namespace creel::host {

class Engine;

class SceneObject {
 public:
  SceneObject(Engine& engine, SceneObject* parent, std::string name);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] SceneObject* Parent() const noexcept { return parent_; }
  [[nodiscard]] Engine& OwningEngine() const noexcept { return *engine_; }

  // Children, in order. Child(i) throws std::out_of_range past the end.
  SceneObject& CreateChild(std::string name);
  [[nodiscard]] std::size_t ChildCount() const noexcept { return children_.size(); }
  [[nodiscard]] SceneObject& Child(std::size_t index) const;
  // The first descendant (depth first) with that name, or nullptr.
  [[nodiscard]] SceneObject* Find(std::string_view name) const;

  [[nodiscard]] bool IsShown() const noexcept { return shown_; }
  void SetShown(bool shown);
  [[nodiscard]] bool IsVisible() const noexcept;

  // Kept across scene changes.
  [[nodiscard]] bool SurvivesSceneChanges() const noexcept { return survives_; }
  void SetSurvivesSceneChanges(bool survives) noexcept { survives_ = survives; }

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    Attach(std::move(component));
    return ref;
  }
  template <class T>
  [[nodiscard]] T* GetComponent() const {
    for (const auto& component : components_) {
      if (auto* typed = dynamic_cast<T*>(component.get())) return typed;
    }
    return nullptr;
  }
  [[nodiscard]] const std::vector<std::unique_ptr<Component>>& Components() const noexcept {
    return components_;
  }

  // Replaces any widget the object had.
  template <class W, class... Args>
  W& SetWidget(Args&&... args) {
    static_assert(std::is_base_of_v<Widget, W>);
    auto widget = std::make_unique<W>(*this, std::forward<Args>(args)...);
    W& ref = *widget;
    widget_ = std::move(widget);
    SceneRevision::Bump();
    return ref;
  }
  template <class W>
  [[nodiscard]] W* GetWidget() const noexcept {
    return dynamic_cast<W*>(widget_.get());
  }
  [[nodiscard]] Widget* GetWidgetBase() const noexcept { return widget_.get(); }

  void SetHint(std::string key, std::string value);
  // Empty text when the hint is not set.
  [[nodiscard]] const std::string& Hint(std::string_view key) const noexcept;

  // Calls f(object) for this object and every descendant, depth first, parents before children.
  template <class F>
  void ForEach(F&& f) {
    f(*this);
    for (const auto& child : children_) child->ForEach(f);
  }

 private:
  friend class Engine;
  void Attach(std::unique_ptr<Component> component);
  // Brings every component below this object in line with its effective state.
  void SyncActivity();

  Engine* engine_;
  SceneObject* parent_;
  std::string name_;
  bool shown_ = true;
  bool survives_ = false;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::unique_ptr<Widget> widget_;
  std::vector<std::pair<std::string, std::string>> hints_;
};

}  // namespace creel::host
