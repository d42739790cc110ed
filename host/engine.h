// Engine: the host engine. It owns the scene (its root objects), runs the components' hooks and
// drives everything through Frame(). A program builds the scene, calls Start() once and then
// Frame() at its frame rate; headless tests call Frame() themselves with a clock they choose.
//
// Start(): marks the application running, runs every creation hook (in the order components
// were added), then the enable hook of every component that is active.
// Frame(t): sets the frame clock to t; runs the first-frame hook of each active component that
// has not had it; then the per-frame hook of each active component. Components are visited in
// the order in which they were added.
// Failures thrown by hooks are caught here (see RunGuarded).
// Threads: main thread only, except Current(), which any thread may read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/scene_object.h"

namespace creel::host {

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // A new root object of the scene. Works before and after Start (the dispatcher creates its
  // object at run time).
  SceneObject& CreateObject(std::string name);
  [[nodiscard]] const std::vector<std::unique_ptr<SceneObject>>& Roots() const noexcept {
    return roots_;
  }
  // The first object with that name, searching each root depth first; nullptr when none.
  [[nodiscard]] SceneObject* Find(std::string_view name) const;

  void Start();
  [[nodiscard]] bool IsStarted() const noexcept { return started_; }
  void Frame(float clock_seconds);
  [[nodiscard]] unsigned long long FrameCount() const noexcept { return frames_; }

  // The started engine, or nullptr. Set by Start, cleared when that engine is destroyed.
  [[nodiscard]] static Engine* Current() noexcept;

  // Runs f; a failure it throws is written to the console log as an error line (its message)
  // and goes no further. Returns false when f failed.
  static bool RunGuarded(const std::function<void()>& f);

 private:
  friend class SceneObject;
  friend class Component;
  void Register(Component& component);
  void Activate(Component& component);  // create (if due) and sync one component

  std::vector<std::unique_ptr<SceneObject>> roots_;
  std::vector<Component*> components_;  // every component, in the order added
  bool started_ = false;
  unsigned long long frames_ = 0;
};

}  // namespace creel::host
