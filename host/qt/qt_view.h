// QtView: draws a host engine's scene with Qt Widgets, one Qt widget per scene object, and feeds
// the user's input back into it. Each widget's objectName is its object's name and its dynamic
// property "role" the object's role (host::RoleName): tests find widgets by name, the style sheet
// targets roles. While an overlay is shown it is modal (everything under it disabled, focus moved
// in and back, Esc clicks its escape button); the Tab chain follows the scene order. Enter
// presses a focused button as Space does; a tab panel that comes up puts the focus on its first
// input, and an overlay that closes with no place to return the focus to puts it on the first
// input on screen. Tooltips wrap at the window's width; accessibility roles:
// host/qt/qt_accessible.h. Width: a phone or a narrow window (host::WidthClassOf) shows the centred
// column; a wide one lets the roots fill it, splits a stack with a side pane when two of its
// panels are shown and docks the overlays that name a stack (host::ViewProps::wide_dock) into it
// instead of over the window; the other overlays stay centred cards. Ownership: the view owns its
// top-level widget (Window()) and through it every Qt widget it made; it holds non-owning pointers
// to scene objects, so the engine must outlive the view. Threads: main (GUI) thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/view_props.h"

class QFontMetrics;
class QHelpEvent;
class QKeyEvent;
class QString;

namespace creel::host {
class Button;
class CheckBox;
class DateInput;
class Engine;
class Image;
class LineLog;
class SceneObject;
class TextInput;
class TextLabel;
}  // namespace creel::host

namespace creel::qt {

// `text` broken into lines no wider than `width` pixels (see QtView's tooltips).
[[nodiscard]] QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width);

class QtView {
 public:
  // The widest the content column gets, in pixels; a wider window shows its backdrop around it
  // (the scene's roots and the overlay cards sit in a centred column, so a wide window keeps the
  // phone's proportions). No text widens its card or the window: a one-line label asks for its
  // text's width but makes do with less, cutting it with "…" (an "elide" label asks for nothing);
  // a wrapping label wraps at any width.
  static constexpr int kColumnWidth = 480;

  explicit QtView(host::Engine& engine);
  ~QtView();
  QtView(const QtView&) = delete;
  QtView& operator=(const QtView&) = delete;

  // The top-level widget that holds the whole scene; the caller sizes and shows it.
  [[nodiscard]] QWidget& Window() const noexcept { return *window_; }

  // Brings the widgets in line with the scene (visibility, texts, captions, check states, every
  // host::ViewProps property and TextInput::MaxLength, objects added since) when anything changed
  // since the last call; one integer comparison otherwise (host::SceneRevision). The widgets of a
  // hidden object are made the first time it is shown (until then WidgetFor and findChild do not
  // see them); replacing an object's widget after it has been mapped is not followed. User input
  // goes back at once: typing -> TextInput::SetText, toggling -> CheckBox::SetOn, a click ->
  // Button::Click() and a Sync. Text the view sets is never echoed back as input, and an input
  // whose text already matches the scene is left alone, so the cursor stays where the user types.
  void Sync();
  // The same, unconditionally.
  void SyncNow();

  // The outermost Qt widget drawn for that object, or nullptr when it has none (yet): it was
  // never shown, or it is a root without content.
  [[nodiscard]] QWidget* WidgetFor(const host::SceneObject& object) const;

  // Called after the user's input reached the scene (typing, a toggle, a click or a key that
  // clicks), so that the program can run a frame for it; empty: none.
  void SetInputListener(std::function<void()> listener) { input_listener_ = std::move(listener); }

  // The window's width class as of its last resize.
  [[nodiscard]] host::WidthClass CurrentWidthClass() const noexcept { return width_class_; }
  // Told the width class now and each time a resize changes it (before the input listener, so
  // that the frame it asks for sees the new class); empty: none.
  void SetWidthListener(std::function<void(host::WidthClass)> listener);

  // How many full syncs have run (tests and benchmarks tell an idle frame from a busy one).
  [[nodiscard]] std::uint64_t SyncCount() const noexcept { return sync_count_; }

 private:
  struct Entry;

  Entry* Map(host::SceneObject& object, Entry* parent);
  // Makes the widgets of a mapped object: its container (if it has children or no widget), its
  // own control, then places them and maps its children. A container lays out its children as
  // its layout property says (column, row, stack, scroll); pages (a stack's children) and cards
  // keep 16 px margins; a column packs its children at the top unless one takes the free space
  // (a stretch, a scroll area, a stack or a multiline input). An overlay is a veil over the whole
  // window (property overlay=true) with its content on a centred card (objectName + "Card").
  void Materialize(Entry& entry);
  void MakeContainer(Entry& entry, QWidget* qt_parent);
  void MakeOverlay(Entry& entry, QWidget* qt_parent);
  void MakeScrollArea(Entry& entry, QWidget* qt_parent);
  // The object's own control, one function per widget kind (text label -> QLabel, plain text,
  // never markup; text input -> QLineEdit, or QPlainTextEdit when multiline, a one-line one
  // passing its input hint to the input method; check box -> QCheckBox; button -> QPushButton, a
  // tab button with property current=true while its target is visible; log -> a read-only text
  // view; image -> QLabel with the picture); nullptr: the object has no widget. Every scroll area
  // and the log scroll by dragging a finger with kinetic motion; a tap still reaches the control.
  QWidget* MakeControl(Entry& entry, QWidget* parent);
  QWidget* MakeLabel(Entry& entry, QWidget* parent);
  QWidget* MakeLineInput(Entry& entry, host::TextInput& input, QWidget* parent);
  QWidget* MakeMultilineInput(Entry& entry, host::TextInput& input, QWidget* parent);
  QWidget* MakeCheckBox(Entry& entry, host::CheckBox& box, QWidget* parent);
  QWidget* MakeButton(Entry& entry, QWidget* parent);
  QWidget* MakeLogView(Entry& entry, QWidget* parent);
  QWidget* MakeImage(Entry& entry, const host::Image& image, QWidget* parent);
  // A date input -> a date edit with a calendar pop-up (host/qt/qt_form_widgets.h).
  QWidget* MakeDateInput(Entry& entry, host::DateInput& input, QWidget* parent);
  // Registers the control (keys, name, role) and puts it into the entry's container, if any.
  void AttachControl(Entry& entry, QWidget& control);
  void Place(Entry& entry);
  void MapNewChildren(Entry& entry);
  // Brings a made entry in line with its object: visibility, the control by its kind, then the
  // accessible name, role and current tab.
  void Update(Entry& entry);
  void UpdateVisibility(Entry& entry);
  void UpdateLabel(Entry& entry, const host::TextLabel& text);
  void UpdateInput(Entry& entry, const host::TextInput& input);
  void UpdateCheckBox(Entry& entry, const host::CheckBox& box);
  void UpdateButton(Entry& entry, const host::Button& button);
  void UpdateLog(Entry& entry, const host::LineLog& log);
  void UpdateStyle(Entry& entry);
  void UpdateTree(host::SceneObject& object);
  void FitOverlays();
  void OnClick(host::SceneObject& object);
  void SyncAfterTyping();
  void NoteInput() const {
    if (input_listener_) input_listener_();
  }
  // Clicks the button when its widget is on screen and enabled; whether it did (nullptr: no).
  bool ClickButton(host::Button* button);
  bool OnKey(QObject* watched, QKeyEvent& event);
  // Shows the control's tooltip wrapped to the window's width; false: it has none.
  bool ShowWrappedToolTip(QObject* watched, QHelpEvent& event) const;
  void OnReturn(Entry& entry);
  void UpdateRowName(Entry& entry);
  void UpdateModality();
  void RebuildTabOrder();
  void CollectFocusable(const host::SceneObject& object, std::vector<QWidget*>& out) const;
  [[nodiscard]] QWidget* FirstFocusable(const Entry& entry) const;
  // The first one-line or multiline input on screen under the entry, or nullptr.
  [[nodiscard]] QWidget* FirstInput(const Entry& entry) const;
  // Where the focus goes when it has no place to return to: the first input under the
  // overlays, else their first control outside the top and bottom bars (nullptr: none).
  [[nodiscard]] QWidget* ContentFocus() const;
  [[nodiscard]] Entry* TopOverlay() const;

  // Wide windows: the layout follows the window's width class; an overlay that names a stack is
  // docked into it (or back over the window); a docked overlay's focus comes and goes with it.
  void OnResize();
  void ApplyWidthClass();
  void SetDocked(Entry& overlay, bool docked);
  void UpdateDockedFocus(QWidget* focused);
  [[nodiscard]] Entry* TopDocked() const;
  [[nodiscard]] bool CurrentTab(const host::SceneObject& target) const;

  host::Engine& engine_;
  host::WidthClass width_class_ = host::WidthClass::Phone;
  std::function<void(host::WidthClass)> width_listener_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<Entry> window_entry_;  // the window as the parent of the scene's roots
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_map<const host::SceneObject*, Entry*> index_;
  std::vector<Entry*> overlays_;
  std::vector<Entry*> tab_buttons_;  // buttons that show a tab panel (ViewProps::target)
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
