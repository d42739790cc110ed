// ViewProps: how a view lays out and presents one scene object. The screen layout sets them; a
// view reads them; the core never interprets them. Each property the Qt view understands is a
// typed field here, so that a misspelt one does not compile.
//
// Ownership: a SceneObject holds its ViewProps by value. The object references in it (activate,
// buddy, escape, enter, submit, target) are non-owning; scene objects and their widgets
// stay valid for the engine's life, so they never dangle. Threads: main thread only, like the
// scene.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/text.h"

namespace creel::host {

class Button;
class SceneObject;
class TextInput;

// How a container lays out its children.
enum class Layout : std::uint8_t {
  Column,  // top to bottom (the default)
  Row,     // left to right
  Stack,   // on top of each other, each filling the object
  Scroll,  // a column inside a vertical scroll area
};

// Where an object sits in its parent (or a label's text sits in the label).
enum class Align : std::uint8_t {
  Default,  // the layout's own placement; a label's text to the left
  Left,
  Right,
  Center,
};

// What an input asks the on-screen keyboard for.
enum class InputHint : std::uint8_t {
  None,    // any text (the default)
  Number,  // a decimal number: digits, a decimal point and a sign
};

// The style class of an object: what the style sheet targets (see RoleName).
enum class Role : std::uint8_t {
  None,
  Screen,
  TopBar,
  TabBar,
  Tab,
  Icon,
  Title,
  Heading,
  Caption,
  Muted,
  Warning,
  Card,
  ListRow,
  Name,
  Weight,
  Primary,
  Flat,
  Avatar,
  Log,
};

// How wide the window a scene is drawn in is, in logical pixels: a phone (up to kNarrowWidth), a
// narrow window (a tablet, a small desktop window: up to kWideWidth) or a wide one. The phone and
// the narrow window show one column; a wide one shows panels beside each other (see
// ViewProps::side_pane and ViewProps::wide_dock). Every screen stays usable from 360 px.
enum class WidthClass : std::uint8_t { Phone, Narrow, Wide };
inline constexpr int kNarrowWidth = 600;
inline constexpr int kWideWidth = 900;
[[nodiscard]] constexpr WidthClass WidthClassOf(int width) noexcept {
  return width >= kWideWidth     ? WidthClass::Wide
         : width >= kNarrowWidth ? WidthClass::Narrow
                                 : WidthClass::Phone;
}

// The style class's name as the style sheet writes it ("topbar", "card", ...); empty for None.
[[nodiscard]] std::string_view RoleName(Role role) noexcept;

struct ViewProps {
  Layout layout = Layout::Column;
  // Drawn over the whole window, dimming what lies behind, its content centred on a card.
  bool overlay = false;
  Role role = Role::None;
  // The share of free space the object takes in its parent's layout; 0 (or less): none.
  int stretch = 0;
  Align align = Align::Default;
  // A label that wraps its text.
  bool wrap = false;
  // A one-line label that cuts its text with "…" to the width it gets, never widening its
  // parent; the full text is its tooltip and accessible text.
  bool elide = false;
  // A label that takes no room while its text is empty.
  bool hide_empty = false;
  // A scroll area that shows its top each time it comes on screen.
  bool scroll_to_top = false;
  // A container read as one item: its accessible text is the texts of its labels joined with
  // ", " in child order.
  bool read_as_row = false;
  // What a screen reader says for a container, an overlay or a control; empty: nothing set.
  std::string accessible_name{};
  // The name accessible_name is translated from when it is made of pieces (SetAccessibleName);
  // a view uses it only while its Chinese() is accessible_name (else the text is looked up whole).
  std::optional<NamedText> accessible_named{};
  // On a one-line input: what kind of text it takes, so that an on-screen keyboard offers the
  // matching keys. Only a hint: it never stops other text from being typed.
  InputHint input_hint = InputHint::None;
  // On a button: a toggle that is on (true) or off (false), drawn filled when on; no value: a
  // plain button.
  std::optional<bool> checked{};
  // On a caption label: the input it names (the input's accessible name is the caption's text).
  TextInput* buddy = nullptr;
  // On an overlay: the button that Esc clicks; none: Esc does nothing.
  Button* escape = nullptr;
  // On a container: the button that Enter in one of its one-line inputs clicks.
  Button* enter = nullptr;
  // On a multiline input: the button that Ctrl+Enter clicks.
  Button* submit = nullptr;
  // On a container (a list row): the button that a click or tap on it, or Enter or Space while it
  // has the focus, clicks; such a container is a Tab stop. The button itself need not be on
  // screen (it may lie on a hidden object): the row stands for it.
  Button* activate = nullptr;
  // On a wrapping label: lines may also break inside a word (a long name without spaces wraps
  // instead of being cut).
  bool wrap_anywhere = false;
  // On a tab button: the tab panel it shows, so that a view can highlight the tab whose panel
  // is visible.
  const SceneObject* target = nullptr;
  // On a stack: the child that, while it and another child are shown at once, lies in a pane at
  // the stack's left with the others in the pane beside it (the screen shows both only on a wide
  // window). A tab button whose target it is counts as the current tab only while it is alone.
  const SceneObject* side_pane = nullptr;
  // On an overlay: on a wide window it is no veil over the window but lies in this stack, over
  // its side pane (dock_side) or the pane beside it, with the rest of the screen still usable;
  // Esc still clicks its escape button. Elsewhere it is an overlay as usual.
  const SceneObject* wide_dock = nullptr;
  bool dock_side = false;

  // accessible_name and the name it is translated from, together.
  void SetAccessibleName(NamedText text) {
    accessible_name = text.Chinese();
    accessible_named = std::move(text);
  }
  // The name a view translates accessible_name from, or none (then it is looked up whole).
  [[nodiscard]] const NamedText* AccessibleNamed() const {
    return accessible_named && accessible_named->Chinese() == accessible_name ? &*accessible_named
                                                                              : nullptr;
  }
};

}  // namespace creel::host
