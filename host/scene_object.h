// SceneObject: a named node of the scene with its own shown/hidden flag, a parent, ordered
// children, owned components and at most one owned widget. "Visible" (shown in the hierarchy)
// means the object and every ancestor are shown. Showing or hiding an object fires the
// enable/disable hooks of every component below it whose effective state changes.
//
// Ownership: an Engine owns its root objects; each object owns its children, its components and
// its widget. Pointers and references to objects, components and widgets stay valid for the
// engine's life (nothing is removed while it runs).
//
// View properties (host/view_props.h): how a view lays out and presents the object; the screen
// layout sets them, a view reads them, the core never interprets them.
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
#include "host/view_props.h"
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

  // The view properties; all defaults until set.
  [[nodiscard]] const ViewProps& Props() const noexcept { return props_; }
  // Replaces them; a view picks the change up at its next sync.
  void SetProps(ViewProps props);
  // Calls edit(props) on the properties in place, for a change of one or two of them at run time
  // (a toggle's checked state); a view picks the change up at its next sync.
  template <class F>
  void EditProps(F&& edit) {
    std::forward<F>(edit)(props_);
    SceneRevision::Bump();
  }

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
  ViewProps props_;
};

}  // namespace creel::host
