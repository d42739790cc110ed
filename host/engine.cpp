/*
 * Drives component hooks from three flags kept on each component: created, active and started.
 * Start, Register and SetEnabled lead to Activate, which compares the wanted state with the active
 * flag and runs the hook for the difference; Frame then visits the components by index. Hooks run
 * through RunGuarded, so one that throws does not stop the loop around it.
 */
#include "host/engine.h"

#include <atomic>
#include <exception>

#include "host/console_log.h"
#include "host/platform.h"

namespace creel::host {
namespace {
std::atomic<Engine*> g_current{nullptr};
}  // namespace

void Component::SetEnabled(bool enabled) {
  if (enabled == enabled_self_) return;
  enabled_self_ = enabled;
  if (owner_ != nullptr) owner_->OwningEngine().Activate(*this);
}

Engine::Engine() = default;

Engine::~Engine() {
  Engine* self = this;
  // Only the engine that is still current clears the pointer and the running flag; if another
  // engine was started later, both are left to it.
  if (g_current.compare_exchange_strong(self, nullptr)) Application::SetRunning(false);
  roots_.clear();
}

SceneObject& Engine::CreateObject(std::string name) {
  roots_.push_back(std::make_unique<SceneObject>(*this, nullptr, std::move(name)));
  SceneRevision::Bump();
  return *roots_.back();
}

SceneObject* Engine::Find(std::string_view name) const {
  for (const auto& root : roots_) {
    if (root->Name() == name) return root.get();
    if (SceneObject* found = root->Find(name)) return found;
  }
  return nullptr;
}

void Engine::Register(Component& component) {
  components_.push_back(&component);
  if (started_) Activate(component);
}

void Engine::Activate(Component& component) {
  // Before Start a change of the enabled flag is only recorded; Start reads it later.
  if (!started_) return;
  if (!component.created_) {
    // The flag is set before the hook, so a nested call does not create twice and a throwing hook
    // is not retried. If WhenCreated calls SetEnabled(false), wanted is computed afterwards as
    // false and WhenEnabled does not run.
    component.created_ = true;
    RunGuarded([&component] { component.WhenCreated(); });
  }
  const bool wanted = component.enabled_self_ && component.Owner().IsVisible();
  if (wanted && !component.active_) {
    component.active_ = true;
    RunGuarded([&component] { component.WhenEnabled(); });
  } else if (!wanted && component.active_) {
    component.active_ = false;
    RunGuarded([&component] { component.WhenDisabled(); });
  }
}

void Engine::Start() {
  if (started_) return;
  started_ = true;
  g_current.store(this);
  Application::SetRunning(true);
  // Every creation hook first, then the enable hooks. Index loops: hooks may add components,
  // which a started engine creates and enables at once.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component& component = *components_[i];
    if (!component.created_) {
      component.created_ = true;
      RunGuarded([&component] { component.WhenCreated(); });
    }
  }
  for (std::size_t i = 0; i < components_.size(); ++i) Activate(*components_[i]);
}

void Engine::Frame(float clock_seconds) {
  FrameClock::BeginFrame(clock_seconds);
  // Ends the frame's constant clock however the frame is left.
  struct FrameEnd {
    ~FrameEnd() { FrameClock::EndFrame(); }
  } const frame_end;
  ++frames_;
  // The count is fixed for this frame: with 3 components, a fourth added by a hook is created and
  // enabled at once, but gets its first frame hooks in the next frame.
  const std::size_t count = components_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component& component = *components_[i];
    if (component.active_ && !component.started_) {
      component.started_ = true;
      RunGuarded([&component] { component.WhenFirstFrame(); });
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    Component& component = *components_[i];
    // A component enabled by a later one's WhenFirstFrame is active but not started, so it waits
    // for the next frame.
    if (component.active_ && component.started_) {
      RunGuarded([&component] { component.EachFrame(); });
    }
  }
}

Engine* Engine::Current() noexcept { return g_current.load(); }

bool Engine::RunGuarded(const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (const std::exception& failure) {
    ConsoleLog::Error(failure.what());
  } catch (...) {
    ConsoleLog::Error("unknown failure");
  }
  return false;
}

}  // namespace creel::host
