// The style sheet: a light, Material-like phone look with one teal accent.
//
// Type scale: 13 px (captions, muted and small texts), 15 px (body, inputs, tabs; bold for
// buttons and the current tab), 18 px bold (headings and the app's name), 16 px for the catch
// list's rows. Inputs and check boxes take the application's font (15 px) as it is. Every distinct size and weight is a font of its own that has to be loaded and
// whose glyphs are drawn once more, so the first screen keeps to four. Selectors are flat (a
// type with a role or an object name): no descendant chains to walk for every label.
#include <QString>

#include "app/creel_app.h"

namespace creel::app {

QString StyleSheet() {
  return QStringLiteral(R"(
/* The screen's frame covers the whole window: the window itself paints no background of its own. */
QWidget#CreelView { color: #1d2b31; }
QFrame[role="screen"] { background: #eef3f4; color: #1d2b31; }
QScrollArea, QFrame[role="scrollcontent"] { background: transparent; border: none; }

/* top app bar */
QFrame[role="topbar"] { background: #00796b; }
QLabel[role="title"] { color: #ffffff; font-size: 18px; font-weight: bold; }
QLabel#title { color: #d7efec; font-size: 13px; }
QPushButton[role="icon"] {
  background: transparent; color: #ffffff; border: none; border-radius: 22px;
  min-width: 48px; min-height: 44px; padding: 0 4px; font-size: 15px; font-weight: normal;
}
QPushButton[role="icon"]:pressed { background: rgba(255, 255, 255, 48); }

/* cards */
QFrame[role="card"] { background: #ffffff; border: 1px solid #dde6e8; border-radius: 14px; }
QLabel[role="heading"] { font-size: 18px; font-weight: bold; color: #1d2b31; }
QLabel[role="caption"] { font-size: 13px; color: #5b6d74; }
QLabel[role="muted"] { font-size: 13px; color: #6d7f86; }
QLabel[role="warning"] { font-size: 13px; color: #c62828; }

/* catch list rows */
QFrame[role="listrow"] { background: transparent; border: none; border-bottom: 1px solid #e8eef0; }
QLabel[role="name"] { font-size: 16px; color: #1d2b31; }
QLabel[role="weight"] { font-size: 16px; font-weight: bold; color: #00796b; }

/* inputs */
QLineEdit, QPlainTextEdit {
  background: #f6f9fa; border: 1px solid #c9d6da; border-radius: 10px;
  padding: 8px 12px; color: #1d2b31;
  selection-background-color: #80cbc4; selection-color: #10302c;
}
QLineEdit { min-height: 26px; }
QPlainTextEdit { min-height: 96px; }
QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid #00897b; background: #ffffff; }

/* buttons */
QPushButton {
  background: #e0f2f1; color: #00695c; border: none; border-radius: 22px;
  min-height: 44px; padding: 0 18px; font-size: 15px; font-weight: bold;
}
QPushButton:pressed { background: #b2dfdb; }
QPushButton:focus { outline: none; }
QPushButton[role="primary"] { background: #00897b; color: #ffffff; }
QPushButton[role="primary"]:pressed { background: #00695c; }
QPushButton[role="flat"] { background: transparent; color: #00796b; padding: 0 8px; }
QPushButton[role="flat"]:pressed { background: #e0f2f1; }

/* check box */
QCheckBox { spacing: 10px; min-height: 44px; color: #1d2b31; }
QCheckBox::indicator { width: 20px; height: 20px; border: 2px solid #00897b; border-radius: 5px; background: #ffffff; }
QCheckBox::indicator:checked { background: #00897b; image: none; }

/* bottom navigation */
QFrame[role="tabbar"] { background: #ffffff; border-top: 1px solid #d5e0e3; }
QPushButton[role="tab"] {
  background: transparent; color: #6d7f86; border: none; border-radius: 0;
  border-top: 3px solid transparent; min-height: 54px; padding: 0; font-size: 15px; font-weight: normal;
}
QPushButton[role="tab"][current="true"] {
  color: #00796b; font-weight: bold; background: #e6f4f2; border-top: 3px solid #00897b;
}

/* the connection log */
QLabel[role="log"] {
  font-family: "WenQuanYi Micro Hei Mono"; font-size: 12px; color: #263238;
  background: #f6f9fa; border-radius: 8px; padding: 8px;
}

/* the user's avatar */
QLabel[role="avatar"] {
  min-width: 72px; max-width: 72px; min-height: 72px; max-height: 72px;
  border-radius: 36px; background: #b2dfdb; border: 3px solid #e0f2f1;
}

QScrollBar:vertical { background: transparent; width: 6px; margin: 2px; }
QScrollBar::handle:vertical { background: #b4c4c9; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)");
}

}  // namespace creel::app
