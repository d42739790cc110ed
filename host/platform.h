// Platform facts the engine gives its components: the frame clock, the data directories and the
// "application is running" flag. All are process-wide.
//
// FrameClock: seconds since the application started, as a float that stays constant within one
// frame; the engine sets it at the start of each frame (tests set it themselves). Readable from any
// thread. A program that runs frames only on demand makes the clock live (StartLive): between
// frames Now() then reads the seconds since StartLive at that moment, so a delay counted from
// Now() on any thread starts when it is asked for, however long ago the last frame ran; within a
// frame it is still that frame's constant clock. Not live (tests), Now() is the value last set.
// Paths: the persistent (private, writable) data directory and the shipped (read-only) data
// directory, without a trailing "/". Set once at start-up by the program or a test; readable from
// any thread.
// Application: whether the application is running (a scene is live). Any thread.
// Presenter: lets a component put the scene on screen now, before it starts something that blocks
// the main thread (a connect with a time limit), so that what start-up has decided is what the
// person sees during the wait. The program sets the hook (the Qt window: sync the widgets and paint
// them); headless, Present() does nothing. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace creel::host {

class FrameClock {
 public:
  [[nodiscard]] static float Now() noexcept;
  static void Set(float seconds) noexcept;
  // The engine's frame: sets the clock and holds it constant until EndFrame.
  static void BeginFrame(float seconds) noexcept;
  static void EndFrame() noexcept;
  // Makes the clock live from now (seconds since this call); StopLive ends that.
  static void StartLive() noexcept;
  static void StopLive() noexcept;
  // The seconds since StartLive (the last value set when not live): a program's next frame time.
  [[nodiscard]] static float LiveSeconds() noexcept;
};

class Paths {
 public:
  [[nodiscard]] static std::string PersistentData();
  [[nodiscard]] static std::string ShippedData();
  static void SetPersistentData(std::string dir);
  static void SetShippedData(std::string dir);
};

class Presenter {
 public:
  // Replaces the hook; an empty function removes it.
  static void Set(std::function<void()> present);
  // Runs the hook, if any. A hook that throws is the program's fault: its failure reaches the
  // caller.
  static void Present();
};

class Application {
 public:
  [[nodiscard]] static bool IsRunning() noexcept;
  static void SetRunning(bool running) noexcept;
};

}  // namespace creel::host
