// QtView: draws a host engine's scene with Qt Widgets and feeds the user's input back into it.
//
// One Qt widget per scene object: an object that carries a widget becomes the matching Qt control
// (text label -> QLabel, text input -> QLineEdit, or QPlainTextEdit when multiline, check box ->
// QCheckBox, button -> QPushButton, image -> QLabel with the picture); an object without one
// becomes a QFrame container laying out its children as its "layout" hint says (column, row,
// stack, scroll). Each Qt widget's objectName is the scene object's name and its dynamic property
// "role" is the object's "role" hint, so that tests find widgets by name and the style sheet
// targets roles. An object with the hint overlay=1 becomes a veil over the whole window (property
// overlay=true) that dims what lies behind, with the object's content on a card centred on it
// (objectName + "Card", carrying the role). The other hints of host/scene_object.h ("stretch",
// "align", "wrap") are honoured as well, plus the screen layout's
//   "target": the name of a scene object; the widget gets the dynamic property current=true while
//             that object is visible (the bottom tab bar highlights the tab of the shown panel).
// and the hints for text, keyboard and screen readers: "elide", "hideempty", "buddy", "a11y",
// "name", "escape", "enter", "submit", "checked", "scrolltop" (see host/scene_object.h), and
// TextInput::MaxLength. Hints are read at every sync, so a hint changed at run time takes effect.
// Pages (the direct children of a stack) and cards keep 16 px margins; a column packs its
// children at the top unless one of them takes the free space (a stretch hint, a scroll area, a
// stack or a multiline input). Labels show plain text, never markup; the "log" label is
// selectable and its scroll area shows its top (the newest line) whenever the text changes.
//
// Width: no text widens its card or the window. A one-line label asks for its text's width but
// makes do with less, cutting its text with "…" (an "elide" label asks for nothing and takes what
// is left); a wrapping label wraps at any width. The scene's roots sit in a centred column at most
// kColumnWidth wide, so a wide window keeps the phone's proportions; overlay cards likewise.
//
// Keyboard: while an overlay is shown it is modal. Everything under the top overlay (the screen
// and lower overlays) is disabled, so neither clicks nor keys nor Tab reach it; the focus moves to
// the overlay's first control when it opens and back to where it was when it closes; Esc clicks
// the top overlay's "escape" button (no hint: Esc does nothing). The Tab chain follows the scene
// order (depth first), also for widgets made later. Scroll areas take no focus.
//
// Sync() brings the widgets in line with the scene (visibility, texts, captions, check states,
// objects added since) and costs one integer comparison when nothing changed since the last call
// (host::SceneRevision). User input goes back at once: typing -> TextInput::SetText, toggling ->
// CheckBox::SetOn, a click -> Button::Click() followed by Sync(). Text the view sets itself is
// never echoed back as input, and an input whose text already matches the scene is left alone,
// so the cursor stays where the user is typing.
//
// Ownership: the view owns its top-level widget (Window()) and through it every Qt widget it
// made. It holds non-owning pointers to scene objects and widgets, so the engine must outlive the
// view. The widgets of a hidden object are made the first time it is shown (a start-up pays only
// for what is on screen; until then WidgetFor and findChild do not see them). Scene objects added
// after the view was built are mapped at the next Sync; replacing an object's widget after it has
// been mapped is not followed.
// Threads: main (GUI) thread only.
#pragma once

#include <QWidget>
#include <string>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QKeyEvent;

namespace creel::host {
class Engine;
class SceneObject;
class LineLog;
}  // namespace creel::host

namespace creel::qt {

class QtView {
 public:
  // The widest the content column gets, in pixels; a wider window shows its backdrop around it.
  static constexpr int kColumnWidth = 480;

  explicit QtView(host::Engine& engine);
  ~QtView();
  QtView(const QtView&) = delete;
  QtView& operator=(const QtView&) = delete;

  // The top-level widget that holds the whole scene; the caller sizes and shows it.
  [[nodiscard]] QWidget& Window() const noexcept { return *window_; }

  // Brings the widgets in line with the scene when anything changed since the last call.
  void Sync();
  // The same, unconditionally.
  void SyncNow();

  // The outermost Qt widget drawn for that object, or nullptr when it has none (yet): it was
  // never shown, or it is a root without content.
  [[nodiscard]] QWidget* WidgetFor(const host::SceneObject& object) const;

  // Called after the user's input reached the scene (typing, a toggle, a click or a key that
  // clicks), so that the program can run a frame for it; empty: none.
  void SetInputListener(std::function<void()> listener) { input_listener_ = std::move(listener); }

  // How many full syncs have run (tests and benchmarks tell an idle frame from a busy one).
  [[nodiscard]] std::uint64_t SyncCount() const noexcept { return sync_count_; }

 private:
  struct Entry;

  Entry* Map(host::SceneObject& object, Entry* parent);
  void Materialize(Entry& entry);
  void Place(Entry& entry);
  void MapNewChildren(Entry& entry);
  void Update(Entry& entry);
  void UpdateTree(host::SceneObject& object);
  void FitOverlays();
  void UpdateLog(Entry& entry, const host::LineLog& log);
  void OnClick(host::SceneObject& object);
  void NoteInput() const {
    if (input_listener_) input_listener_();
  }
  // Clicks the named button when its widget is on screen and enabled; whether it did.
  bool ClickByName(const std::string& name);
  bool OnKey(QObject* watched, QKeyEvent& event);
  void OnReturn(Entry& entry);
  void UpdateHints(Entry& entry);
  void UpdateRowName(Entry& entry);
  void UpdateModality();
  void RebuildTabOrder();
  void CollectFocusable(const host::SceneObject& object, std::vector<QWidget*>& out) const;
  [[nodiscard]] QWidget* FirstFocusable(const Entry& entry) const;
  [[nodiscard]] Entry* TopOverlay() const;

  host::Engine& engine_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<Entry> window_entry_;  // the window as the parent of the scene's roots
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_map<const host::SceneObject*, Entry*> index_;
  std::vector<Entry*> overlays_;
  std::unordered_map<const QObject*, Entry*> by_control_;  // a control's widget -> its entry
  std::unique_ptr<QObject> keys_;                          // the key filter on controls
  Entry* modal_top_ = nullptr;                             // the overlay that has the input
  bool tab_order_dirty_ = false;
  std::uint64_t revision_ = 0;
  std::uint64_t sync_count_ = 0;
  std::uint64_t materialized_ = 0;
  std::function<void()> input_listener_;
  bool syncing_ = false;  // set while the view writes to widgets: their signals are not input
};

}  // namespace creel::qt
