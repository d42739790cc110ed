// The app's two palettes (light and dark) as one table of named colours, the pairs of them that
// carry text or an outline, and the WCAG contrast ratio those pairs are checked with. The style
// sheet (app/style.cpp) and the application's QPalette are both computed from this table, so a
// colour is changed in one place.
//
// Which variant applies: the dark one when the desktop's palette is dark (its window colour darker
// than its text colour), read once at start before Creel replaces it.
// Threads: any (pure functions over constant tables); PaletteFor builds a QPalette, which is only
// used on the GUI thread.
#pragma once

#include <QColor>
#include <QPalette>
#include <span>

namespace creel::app {

enum class Variant { kLight, kDark };

enum class Colour {
  kBackdrop,        // the window around the phone-wide column
  kScreen,          // the page background inside the column
  kSurface,         // cards, overlays' cards, the tab bar
  kText,            // body text, headings
  kMuted,           // small hint text, dates
  kCaption,         // input captions
  kAccent,          // primary buttons' fill, toggles' fill and outline
  kOnAccent,        // text on the accent fill
  kAccentText,      // accent-coloured text on a surface (weights, flat buttons)
  kTopBar,          // the top app bar
  kOnTopBar,        // the app's name and the bar's buttons
  kTopBarMuted,     // the subtitle under the app's name
  kTonal,           // secondary buttons' fill
  kOnTonal,         // their text
  kTabText,         // a tab that is not current (on kSurface)
  kTabCurrent,      // the current tab's fill
  kTabCurrentText,  // the current tab's text
  kInput,           // inputs' fill
  kInputText,       // what is typed
  kPlaceholder,     // an empty input's placeholder
  kBorder,          // inputs' and the check box's outline
  kFocus,           // the focus ring
  kWarning,         // a warning line
  kLog,             // the connection log's fill
  kLogText,         // its text
  kSelection,       // selected text's fill
  kOnSelection,     // selected text
  kDivider,         // lines between list rows (decoration: no contrast rule)
  kCount
};

// A colour drawn on another that must stand out from it by at least min_ratio: 4.5 for text, 3 for
// large text (18 px bold or 24 px), outlines and the focus ring.
struct ColourPair {
  Colour foreground;
  Colour background;
  double min_ratio;
};

[[nodiscard]] QColor ColourOf(Variant variant, Colour colour);
// The colour's name as the style sheet template writes it ("text", "onAccent", ...).
[[nodiscard]] const char* ColourName(Colour colour);
// Every pair the look draws, for both variants.
[[nodiscard]] std::span<const ColourPair> ContrastPairs();
// (L1 + 0.05) / (L2 + 0.05) of the two colours' relative luminances, lighter first: 1 to 21.
[[nodiscard]] double ContrastRatio(const QColor& a, const QColor& b);
// Whether a palette is a dark one: its window colour darker than its window text.
[[nodiscard]] bool IsDark(const QPalette& palette);
// The application palette of a variant: every group (active, inactive, disabled) alike, so that
// widgets that are disabled under an overlay keep their colours.
[[nodiscard]] QPalette PaletteFor(Variant variant);

}  // namespace creel::app
