/*
 * Builds and walks the scene tree, and keeps the engine informed about the components in it.
 * Adding a child, changing the shown flag or replacing the properties bumps SceneRevision, which
 * tells a view to look again. A change of the shown flag then also passes every component in the
 * subtree to the engine, while a new component goes there once through Attach.
 */
#include "host/scene_object.h"

#include <stdexcept>

#include "host/engine.h"

namespace creel::host {
SceneObject::SceneObject(Engine& engine, SceneObject* parent, std::string name)
    : engine_(&engine), parent_(parent), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

SceneObject& SceneObject::CreateChild(std::string name) {
  children_.push_back(std::make_unique<SceneObject>(*engine_, this, std::move(name)));
  SceneRevision::Bump();
  return *children_.back();
}

SceneObject& SceneObject::Child(std::size_t index) const {
  if (index >= children_.size()) {
    throw std::out_of_range("child index " + std::to_string(index) + " is out of range for \"" +
                            name_ + "\" (" + std::to_string(children_.size()) + " children)");
  }
  return *children_[index];
}

// Tests descendants only, not this object's own name. A match deep under the first child wins over
// the second child itself.
SceneObject* SceneObject::Find(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
    if (SceneObject* found = child->Find(name)) return found;
  }
  return nullptr;
}

bool SceneObject::IsVisible() const noexcept {
  for (const SceneObject* object = this; object != nullptr; object = object->parent_) {
    if (!object->shown_) return false;
  }
  return true;
}

void SceneObject::SetShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  SceneRevision::Bump();
  // shown_ is already stored, so IsVisible gives the new state throughout this walk.
  SyncActivity();
}

void SceneObject::SyncActivity() {
  ForEach([](SceneObject& object) {
    // Index loop: a hook may add components to this object.
    for (std::size_t i = 0; i < object.components_.size(); ++i) {
      object.engine_->Activate(*object.components_[i]);
    }
  });
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
  component->owner_ = this;
  // Taken before the move, which leaves the pointer null.
  Component& ref = *component;
  components_.push_back(std::move(component));
  engine_->Register(ref);
}

void SceneObject::SetProps(ViewProps props) {
  props_ = std::move(props);
  SceneRevision::Bump();
}

}  // namespace creel::host
