// The style sheet: a Material-like phone look with one teal accent, in a light and a dark
// variant. It is a template over the named colours of app/palette.h ("@text@", "@surface@", ...),
// filled in for the variant, so that every text takes an explicit colour of our palette and no
// system palette shows through.
//
// Type scale, relative to the body size (the application's font, which is the desktop's): 13/15
// of it (captions, muted and small texts), the body size (body, inputs, tabs; bold for buttons
// and the current tab), 18/15 bold (headings and the app's name), 16/15 for the catch list's rows,
// 12/15 for the log. Inputs and check boxes take the application's font as it is. Every distinct
// size and weight is a font of its own that has to be loaded and whose glyphs are drawn once more,
// so the first screen keeps to four. Selectors are flat (a type with a role or an object name): no
// descendant chains to walk for every label.
//
// Touch: every control a finger may touch (buttons, inputs, check boxes, tabs) is at least 48 px
// high, its border included; nothing depends on hovering, which a finger cannot do.
//
// Focus: every control that takes the keyboard shows a 2 px ring in the focus colour (white on the
// top bar). Controls keep a transparent 2 px border when not focused, so that the ring does not
// move their content. No rule depends on the enabled state: what an overlay disables keeps its
// colours under the veil.
#include <QApplication>
#include <QFont>
#include <QString>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/creel_app.h"
#include "app/palette.h"

namespace creel::app {
namespace {

constexpr const char* kTemplate = R"(
/* The window around the phone-wide column; the screen's frame paints the column itself. */
QWidget#CreelView { background: @backdrop@; color: @text@; }
QFrame[role="screen"] { background: @screen@; color: @text@; }
QScrollArea, QFrame[role="scrollcontent"] { background: transparent; border: none; }
QLabel { color: @text@; }
QToolTip { background: @surface@; color: @text@; border: 1px solid @border@; }

/* top app bar */
QFrame[role="topbar"] { background: @topBar@; }
QLabel[role="title"] { color: @onTopBar@; font-size: @h18@; font-weight: bold; }
QLabel#title { color: @topBarMuted@; font-size: @s13@; }
QPushButton[role="icon"] {
  background: transparent; color: @onTopBar@; border: 2px solid transparent; border-radius: 22px;
  min-width: 44px; min-height: 44px; padding: 0 4px; font-size: @b15@; font-weight: normal;
}
QPushButton[role="icon"]:pressed { background: rgba(255, 255, 255, 48); }
QPushButton[role="icon"]:focus { border: 2px solid @onTopBar@; }

/* cards */
QFrame[role="card"] { background: @surface@; border: 1px solid @divider@; border-radius: 14px; }
QLabel[role="heading"] { font-size: @h18@; font-weight: bold; color: @text@; }
QLabel[role="caption"] { font-size: @s13@; color: @caption@; }
QLabel[role="muted"] { font-size: @s13@; color: @muted@; }
QLabel[role="warning"] { font-size: @s13@; color: @warning@; }

/* catch list rows */
QFrame[role="listrow"] { background: transparent; border: none; border-bottom: 1px solid @divider@; }
/* a row that opens its catch: the focus ring of a control */
QFrame[role="listrow"]:focus { border: 2px solid @focus@; border-radius: 8px; }
QLabel[role="name"] { font-size: @r16@; color: @text@; }
QLabel[role="weight"] { font-size: @r16@; font-weight: bold; color: @accentText@; }

/* inputs */
QLineEdit, QPlainTextEdit {
  background: @input@; border: 1px solid @border@; border-radius: 10px;
  padding: 8px 12px; color: @inputText@;
  selection-background-color: @selection@; selection-color: @onSelection@;
}
QLineEdit { min-height: 30px; }
QPlainTextEdit { min-height: 96px; }
QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid @focus@; padding: 7px 11px; }
/* the date field: an input with a calendar to pick from */
QDateEdit {
  background: @input@; border: 1px solid @border@; border-radius: 10px;
  padding: 8px 12px; color: @inputText@; min-height: 30px;
}
QDateEdit:focus { border: 2px solid @focus@; padding: 7px 11px; }
QDateEdit::drop-down { width: 36px; border: none; }
/* the names offered under the name field: a list of touch-sized rows */
QAbstractItemView[role="suggestions"] {
  background: @surface@; color: @text@; border: 1px solid @border@; font-size: @b15@;
  selection-background-color: @selection@; selection-color: @onSelection@; outline: none;
}
QAbstractItemView[role="suggestions"]::item { min-height: 44px; padding: 0 12px; }

/* buttons */
QPushButton {
  background: @tonal@; color: @onTonal@; border: 2px solid transparent; border-radius: 22px;
  min-height: 44px; padding: 0 16px; font-size: @b15@; font-weight: bold;
}
QPushButton:focus { outline: none; border: 2px solid @focus@; }
QPushButton:pressed { background: @tabCurrent@; }
QPushButton[role="primary"] { background: @accent@; color: @onAccent@; }
QPushButton[role="primary"]:pressed { background: @accentText@; }
QPushButton[role="flat"] { background: transparent; color: @accentText@; padding: 0 8px; }
QPushButton[role="flat"]:pressed { background: @tonal@; }
/* a button that takes no clicks now (nothing to send or save) */
QPushButton[off="true"], QPushButton[role="primary"][off="true"] { background: @tonal@; color: @muted@; }
QPushButton[role="flat"][off="true"] { background: transparent; color: @muted@; }
/* a toggle: filled when on, outlined when off */
QPushButton[toggle="true"] { background: transparent; color: @accentText@; border: 2px solid @accent@; }
QPushButton[toggle="true"]:checked { background: @accent@; color: @onAccent@; border: 2px solid @accent@; }
QPushButton[toggle="true"]:focus { border: 2px solid @focus@; }

/* check box */
QCheckBox {
  spacing: 10px; min-height: 44px; color: @text@; padding: 0 6px;
  border: 2px solid transparent; border-radius: 10px;
}
QCheckBox:focus { border: 2px solid @focus@; }
QCheckBox::indicator {
  width: 20px; height: 20px; border: 2px solid @accent@; border-radius: 5px; background: @surface@;
}
QCheckBox::indicator:checked { background: @accent@; image: none; }

/* bottom navigation */
QFrame[role="tabbar"] { background: @surface@; border-top: 1px solid @divider@; }
QPushButton[role="tab"] {
  background: transparent; color: @tabText@; border: 2px solid transparent; border-radius: 0;
  border-top: 3px solid transparent; min-height: 50px; padding: 0; font-size: @b15@;
  font-weight: normal;
}
QPushButton[role="tab"][current="true"] {
  color: @tabCurrentText@; font-weight: bold; background: @tabCurrent@; border-top: 3px solid @accent@;
}
QPushButton[role="tab"]:focus { border: 2px solid @focus@; border-top: 3px solid @focus@; }

/* the connection log: monospace, selectable, on a muted fill */
QLabel[role="log"], QPlainTextEdit[role="log"] {
  font-family: "WenQuanYi Micro Hei Mono", "DejaVu Sans Mono", monospace; font-size: @l12@;
  color: @logText@; background: @log@; border: 1px solid @divider@; border-radius: 8px;
  padding: 8px;
}
QPlainTextEdit[role="log"] { min-height: 0; }
QPlainTextEdit[role="log"]:focus { border: 2px solid @focus@; padding: 7px; }

/* the user's avatar */
QLabel[role="avatar"] {
  min-width: 72px; max-width: 72px; min-height: 72px; max-height: 72px;
  border-radius: 36px; background: @selection@; border: 3px solid @tonal@;
}

QScrollBar:vertical { background: transparent; width: 6px; margin: 2px; }
QScrollBar::handle:vertical { background: @border@; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

}  // namespace

QString StyleSheet(Variant variant) { return StyleSheet(variant, QApplication::font()); }

QString StyleSheet(Variant variant, const QFont& body) {
  QString sheet = QString::fromUtf8(kTemplate);
  // The sizes of the scale, as fifteenths of the body size, in the body font's own unit.
  const bool points = body.pointSizeF() > 0;
  const double base = points ? body.pointSizeF() : std::max(1, body.pixelSize());
  for (const auto& [name, fifteenths] :
       {std::pair{"@s13@", 13}, std::pair{"@b15@", 15}, std::pair{"@r16@", 16},
        std::pair{"@h18@", 18}, std::pair{"@l12@", 12}}) {
    const double size = base * fifteenths / 15.0;
    sheet.replace(QLatin1String(name), points ? QString::number(size, 'f', 1) + "pt"
                                              : QString::number(std::lround(size)) + "px");
  }
  for (int i = 0; i < static_cast<int>(Colour::kCount); ++i) {
    const auto colour = static_cast<Colour>(i);
    sheet.replace(QLatin1Char('@') + QLatin1String(ColourName(colour)) + QLatin1Char('@'),
                  ColourOf(variant, colour).name());
  }
  return sheet;
}

}  // namespace creel::app
