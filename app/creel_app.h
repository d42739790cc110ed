// CreelWindow: Creel's real window. It sets the data directories, builds the screen's scene
// (screens/layout.h), and once started runs the engine's frames on demand, mirroring the scene in
// Qt widgets (host/qt/qt_view.h) after every frame. A frame runs (as a queued call on the GUI
// thread, several requests making one frame) when the user's input reached the scene, when the
// scene changed outside a frame, when a callback was queued on the dispatcher from any thread
// (its wake hook), or when the earliest delayed callback falls due (one single-shot timer set to
// its due time on the frame clock). With nothing pending no timer runs and the thread sleeps. The
// window first appears when start-up has decided what it shows (host::Presenter, called by the
// first frame before it blocks in the server connect), never with the layout's initial state. The
// program (app/main.cpp) and the UI tests make the window the same way: DefaultDataDirs() (the
// tests use folders of their own), ApplyLook, a CreelWindow, Start.
// On a phone-sized screen the window fills the screen's available geometry; elsewhere it is the
// phone-sized kWidth x kHeight (WindowGeometryFor).
//
// Ownership: a CreelWindow owns its engine (and through it the scene), the view and the timers;
// the view goes before the engine. It sets the dispatcher's wake hook (process-wide) while it
// lives: one window at a time. A QApplication must exist before it is made and outlive it.
// Threads: GUI thread only (the wake hook it installs is called from any thread).
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/palette.h"
#include "host/engine.h"
#include "host/qt/qt_translation.h"
#include "host/qt/qt_view.h"
#include "host/text.h"
#include "screens/layout.h"

class QApplication;
class QFont;
class QWidget;

namespace creel::app {

struct DataDirs {
  std::string persistent;  // private, writable: the save directory goes below it
  std::string shipped;     // read-only data that ships with the program (save/SaveData.db)
};

// persistent: $XDG_DATA_HOME/creel when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/creel; created when missing (a failure to create it throws).
// shipped: <prefix>/share/creel when the program runs installed as <prefix>/bin/creel, else the
// build tree's data/ folder.
[[nodiscard]] DataDirs DefaultDataDirs();

// The phone-style look for the whole application: the CJK-capable font at the desktop's size,
// our palette as the application's QPalette and the style sheet computed from it. The first form
// picks the dark variant when the application's current palette (the desktop's, before we replace
// it) is dark.
void ApplyLook(QApplication& application);
void ApplyLook(QApplication& application, Variant variant);
// The variant the desktop's palette asks for (IsDark of the application's palette).
[[nodiscard]] Variant SystemVariant();
// The style sheet; its text sizes follow `body` (the size of body text: the application's font
// by default), in its unit (points, or pixels for a font sized in pixels).
[[nodiscard]] QString StyleSheet(Variant variant = Variant::kLight);
[[nodiscard]] QString StyleSheet(Variant variant, const QFont& body);

// Where the window goes on a screen whose available geometry (the screen without its panels) is
// `available`, in the screen's logical pixels (after any scale factor). A phone-sized screen
// (portrait, 360 to 430 px wide, taller than wide) is filled: rect is the available geometry. Any
// other screen (a desktop, a phone turned to landscape) gets the phone-sized window of
// CreelWindow::kWidth x kHeight, cut to the available size, which the window manager places: only
// rect's size counts. An invalid `available` (no screen) gives the phone-sized window.
struct WindowGeometry {
  QRect rect;
  bool fills_screen = false;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};
[[nodiscard]] WindowGeometry WindowGeometryFor(const QRect& available);
// The window's minimum size on that screen: CreelWindow::kMinWidth x kMinHeight, cut to the
// available size, so that the window never has to be larger than the screen; what does not fit
// scrolls.
[[nodiscard]] QSize MinimumWindowSize(const QRect& available);
// Once the window is shown (its frame known): makes it, frame and all, no larger than its
// screen's available geometry and moves it inside when it reaches past an edge.
void FitIntoScreen(QWidget& window);

class CreelWindow {
 public:
  // The window's title: the app's Chinese name (its own texts are Chinese), then its Latin one,
  // which the menu shows outside a Chinese desktop (the desktop entry's Name and Name[zh_CN]),
  // so that the window reads as the entry it was started from in every language.
  // In English: the Latin name first.
  static constexpr const char* kWindowTitle = host::Tr("渔获日志 — Creel");

  static constexpr int kWidth = 390;
  static constexpr int kHeight = 800;
  static constexpr int kMinWidth = 320;
  static constexpr int kMinHeight = 560;

  // The narrowest and widest screen, in pixels, that counts as a phone's (see WindowGeometryFor).
  static constexpr int kPhoneMinWidth = 360;
  static constexpr int kPhoneMaxWidth = 430;

  // Sets host::Paths to dirs and builds the scene; the window takes the size WindowGeometryFor
  // gives for the primary screen; nothing runs yet, so a caller (a test) may
  // still change the scene's settings, for example Screen().mainUI->serverEndpoint.
  explicit CreelWindow(const DataDirs& dirs);
  ~CreelWindow();
  CreelWindow(const CreelWindow&) = delete;
  CreelWindow& operator=(const CreelWindow&) = delete;

  // Starts the engine and runs the first frame at once; the window is shown and painted when
  // that frame presents the scene (host::Presenter), or after it when it never did. From then on
  // frames run on demand.
  void Start();
  // Brings the widgets in line with the scene, shows the window if it is not yet, and paints it
  // now (waiting, at most about 200 ms, for the window system to map it first).
  void Present();
  // One frame: Engine::Frame with the seconds since the window was made (the live frame clock),
  // then the view's sync, then the delayed-item timer is set to the earliest due time. A frame
  // asked for while one runs (the first frame presents and lets Qt deliver events) runs after it.
  void Frame();
  // Asks for a frame soon (a queued call; requests before it runs make one frame). Any thread.
  void RequestFrame();

  // Frames run so far (benchmarks count an idle window's wakeups with it).
  [[nodiscard]] unsigned long long FrameCount() const noexcept { return engine_.FrameCount(); }

  [[nodiscard]] host::Engine& Engine() noexcept { return engine_; }
  [[nodiscard]] MainScreen& Screen() noexcept { return screen_; }
  [[nodiscard]] qt::QtView& View() noexcept { return *view_; }
  [[nodiscard]] QWidget& Window() const noexcept { return view_->Window(); }
  // The language shown ("zh_CN" or "en"): the stored choice (LanguageSetting) at start, then
  // each choice made on the settings tab, each read against QLocale::system().uiLanguages().
  [[nodiscard]] const QString& Language() const noexcept { return translations_.Current(); }

 private:
  void ShowLanguage(std::string_view choice);

  qt::Translations translations_;  // goes after the view and the scene
  host::Engine engine_;
  MainScreen screen_;
  std::unique_ptr<qt::QtView> view_;
  void ArmDelayedTimer();
  void RunRequestedFrame();
  void FrameIfSceneChanged();

  QTimer due_timer_;     // single shot, at the earliest delayed item's due time
  QObject wake_target_;  // the queued frame calls go to it (dropped with it)
  std::atomic<bool> frame_requested_{false};  // a queued frame call is on its way
  bool in_frame_ = false;
  bool again_ = false;               // a frame was asked for while one ran
  std::uint64_t seen_revision_ = 0;  // the scene's revision after the last frame
  QMetaObject::Connection about_to_block_;
  bool presented_ = false;
  // Fits the window into its screen again each time it is exposed: a window manager's frame, or
  // a compositor's decoration, may be known only then.
  std::unique_ptr<QObject> refit_;
};

}  // namespace creel::app
