// Component: the base of every scene component. A component is owned by the scene object that
// carries it and lives as long as that object (objects are never destroyed while the engine runs).
//
// Hooks, called by the engine on the main thread:
//   WhenCreated    once, at Engine::Start for components already in the scene (every creation
//                  hook runs before any other hook), or at once when added to a started engine;
//   WhenEnabled    each time the component becomes active (enabled itself, created, and its
//                  object visible: the object and every ancestor shown);
//   WhenDisabled   each time it stops being active;
//   WhenFirstFrame once, at the first frame in which it is active, before its first EachFrame;
//   EachFrame      every frame while it is active.
// A failure thrown from a hook ends that hook only: the engine writes it to the console log as an
// error line and goes on.
// Threads: main thread only.
#pragma once

namespace creel::host {

class SceneObject;
class Engine;

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // The object that carries this component.
  [[nodiscard]] SceneObject& Owner() const noexcept { return *owner_; }

  [[nodiscard]] bool IsEnabledSelf() const noexcept { return enabled_self_; }
  void SetEnabled(bool enabled);
  // Created, enabled itself and on a visible object: the engine calls its hooks.
  [[nodiscard]] bool IsActive() const noexcept { return active_; }

 protected:
  virtual void WhenCreated() {}
  virtual void WhenFirstFrame() {}
  virtual void WhenEnabled() {}
  virtual void WhenDisabled() {}
  virtual void EachFrame() {}

 private:
  friend class SceneObject;
  friend class Engine;

  SceneObject* owner_ = nullptr;
  bool enabled_self_ = true;
  bool created_ = false;
  bool started_ = false;
  bool active_ = false;
};

}  // namespace creel::host
