/*
 * Keeps each colour as one table row with a light and a dark value. ColourOf picks the row by the
 * enum's number and the column by the variant, and PaletteFor fills the palette roles through it.
 * To check a pair from ContrastPairs, a caller resolves both its colours with ColourOf for one
 * variant and compares their ContrastRatio with min_ratio.
 */
#include "app/palette.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace creel::app {
namespace {

struct Named {
  const char* name;
  const char* light;
  const char* dark;
};

// kCount stands last in the enum, so its number is the count of the colours before it. A row too
// many stops the build, but a missing one leaves null strings at the table's end, so a new colour
// needs its row too.
constexpr std::size_t kColours = static_cast<std::size_t>(Colour::kCount);

// In the order of the Colour enum.
constexpr std::array<Named, kColours> kTable = {{
    {"backdrop", "#d5dfe2", "#080d0f"},       {"screen", "#eef3f4", "#11191c"},
    {"surface", "#ffffff", "#1b2528"},        {"text", "#1d2b31", "#e3ecee"},
    {"muted", "#53656c", "#a3b4ba"},          {"caption", "#4a5c63", "#aabbc1"},
    {"accent", "#00695c", "#4db6ac"},         {"onAccent", "#ffffff", "#00201c"},
    {"accentText", "#00695c", "#80cbc4"},     {"topBar", "#00695c", "#0d3a35"},
    {"onTopBar", "#ffffff", "#ffffff"},       {"topBarMuted", "#d7efec", "#b9dcd8"},
    {"tonal", "#e0f2f1", "#24403d"},          {"onTonal", "#004d40", "#b2ebe4"},
    {"tabText", "#53656c", "#a3b4ba"},        {"tabCurrent", "#e0f2f1", "#24403d"},
    {"tabCurrentText", "#00574b", "#a7e3dc"}, {"input", "#f6f9fa", "#141d20"},
    {"inputText", "#1d2b31", "#e3ecee"},      {"placeholder", "#5e7077", "#94a7ad"},
    {"border", "#7d9299", "#6f868d"},         {"focus", "#1a56c4", "#8ab4f8"},
    {"warning", "#c62828", "#ff8a80"},        {"log", "#eef3f4", "#11191c"},
    {"logText", "#263238", "#cfdcdf"},        {"selection", "#80cbc4", "#2f6f68"},
    {"onSelection", "#10302c", "#ffffff"},    {"divider", "#e1e9eb", "#2a363a"},
}};

constexpr double kText = 4.5;
constexpr double kOutline = 3.0;

// The size is written out and has to grow with the list. kOnTopBar on kTopBar is listed both as
// text and as a focus ring; the text's 4.5 is the stricter limit.
constexpr std::array<ColourPair, 29> kPairs = {{
    {Colour::kText, Colour::kScreen, kText},
    {Colour::kText, Colour::kSurface, kText},
    {Colour::kText, Colour::kBackdrop, kText},
    {Colour::kMuted, Colour::kSurface, kText},
    {Colour::kMuted, Colour::kScreen, kText},
    {Colour::kCaption, Colour::kSurface, kText},
    {Colour::kWarning, Colour::kSurface, kText},
    {Colour::kAccentText, Colour::kSurface, kText},
    {Colour::kAccentText, Colour::kScreen, kText},
    {Colour::kOnAccent, Colour::kAccent, kText},
    {Colour::kOnTopBar, Colour::kTopBar, kText},
    {Colour::kTopBarMuted, Colour::kTopBar, kText},
    {Colour::kOnTonal, Colour::kTonal, kText},
    {Colour::kTabText, Colour::kSurface, kText},
    {Colour::kTabCurrentText, Colour::kTabCurrent, kText},
    {Colour::kInputText, Colour::kInput, kText},
    {Colour::kPlaceholder, Colour::kInput, kText},
    {Colour::kLogText, Colour::kLog, kText},
    {Colour::kOnSelection, Colour::kSelection, kText},
    {Colour::kBorder, Colour::kSurface, kOutline},
    {Colour::kBorder, Colour::kInput, kOutline},
    {Colour::kAccent, Colour::kSurface, kOutline},  // a toggle's outline, the check box's fill
    {Colour::kAccent, Colour::kScreen, kOutline},
    {Colour::kFocus, Colour::kSurface, kOutline},
    {Colour::kFocus, Colour::kScreen, kOutline},
    {Colour::kFocus, Colour::kInput, kOutline},
    {Colour::kFocus, Colour::kTabCurrent, kOutline},
    {Colour::kOnTopBar, Colour::kTopBar, kOutline},  // the focus ring on the top bar's buttons
    {Colour::kAccentText, Colour::kTonal, kText},    // a flat button pressed
}};

// Undoes the sRGB encoding of a channel from 0 to 1, since luminance adds up linear light. A
// channel of 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
double Channel(double value) {
  return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The three weights add up to 1, so black gives 0 and white gives 1.
double Luminance(const QColor& colour) {
  return 0.2126 * Channel(colour.redF()) + 0.7152 * Channel(colour.greenF()) +
         0.0722 * Channel(colour.blueF());
}

}  // namespace

QColor ColourOf(Variant variant, Colour colour) {
  const Named& named = kTable[static_cast<std::size_t>(colour)];
  return QColor(QLatin1String(variant == Variant::kDark ? named.dark : named.light));
}

const char* ColourName(Colour colour) { return kTable[static_cast<std::size_t>(colour)].name; }

std::span<const ColourPair> ContrastPairs() { return kPairs; }

// The order of the arguments does not matter. The 0.05 keeps the divisor above zero for black:
// white on black is 1.05 / 0.05 = 21, and two equal colours give 1.
double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

// Compares HSL lightness from 0 to 255; equal values count as light. The dark variant's own window
// (#11191c) has about 22 against about 232 for its text (#e3ecee), so it is dark.
bool IsDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

QPalette PaletteFor(Variant variant) {
  const auto c = [variant](Colour colour) { return ColourOf(variant, colour); };
  QPalette palette;
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, c(Colour::kScreen));
    palette.setColor(group, QPalette::WindowText, c(Colour::kText));
    palette.setColor(group, QPalette::Base, c(Colour::kInput));
    palette.setColor(group, QPalette::AlternateBase, c(Colour::kScreen));
    palette.setColor(group, QPalette::Text, c(Colour::kInputText));
    palette.setColor(group, QPalette::PlaceholderText, c(Colour::kPlaceholder));
    palette.setColor(group, QPalette::Button, c(Colour::kTonal));
    palette.setColor(group, QPalette::ButtonText, c(Colour::kOnTonal));
    palette.setColor(group, QPalette::BrightText, c(Colour::kOnAccent));
    palette.setColor(group, QPalette::Highlight, c(Colour::kSelection));
    palette.setColor(group, QPalette::HighlightedText, c(Colour::kOnSelection));
    // Qt reads the tooltip roles from the inactive group, so setting only the active one would
    // miss them.
    palette.setColor(group, QPalette::ToolTipBase, c(Colour::kSurface));
    palette.setColor(group, QPalette::ToolTipText, c(Colour::kText));
    palette.setColor(group, QPalette::Link, c(Colour::kAccentText));
    // The shades Qt draws bevels and frames with. They do not follow their names in both variants:
    // in the dark one Light (#1b2528) is darker than Mid (#6f868d).
    palette.setColor(group, QPalette::Light, c(Colour::kSurface));
    palette.setColor(group, QPalette::Midlight, c(Colour::kDivider));
    palette.setColor(group, QPalette::Mid, c(Colour::kBorder));
    palette.setColor(group, QPalette::Dark, c(Colour::kBorder));
    palette.setColor(group, QPalette::Shadow, c(Colour::kBackdrop));
  }
  return palette;
}

}  // namespace creel::app
