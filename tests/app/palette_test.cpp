// The two palettes against the contrast rules: every text/background pair the look draws, in the
// light and the dark variant, by the WCAG contrast ratio; and the style sheet made from them.
#include "app/palette.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include "app/creel_app.h"

namespace creel::app {
namespace {

TEST(ContrastRatio, MatchesKnownValues) {
  EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);  // either order
  EXPECT_NEAR(ContrastRatio(QColor("#777777"), Qt::white), 4.48, 0.01);
  EXPECT_NEAR(ContrastRatio(QColor("#00897b"), Qt::white), 4.32,
              0.01);                                            // the old accent: too light
  EXPECT_LT(ContrastRatio(QColor("#6d7f86"), Qt::white), 4.5);  // the old muted text
  EXPECT_NEAR(ContrastRatio(QColor("#336699"), QColor("#336699")), 1.0, 1e-9);
}

class PaletteContrast : public ::testing::TestWithParam<Variant> {};

TEST_P(PaletteContrast, EveryPairReadsAgainstItsBackground) {
  const Variant variant = GetParam();
  for (const ColourPair& pair : ContrastPairs()) {
    const QColor foreground = ColourOf(variant, pair.foreground);
    const QColor background = ColourOf(variant, pair.background);
    ASSERT_TRUE(foreground.isValid() && background.isValid()) << ColourName(pair.foreground);
    EXPECT_GE(ContrastRatio(foreground, background), pair.min_ratio)
        << ColourName(pair.foreground) << " " << foreground.name().toStdString() << " on "
        << ColourName(pair.background) << " " << background.name().toStdString();
  }
}

TEST_P(PaletteContrast, TheStyleSheetUsesOnlyNamedColoursOfThePalette) {
  const QString sheet = StyleSheet(GetParam());
  EXPECT_FALSE(sheet.contains(QLatin1Char('@'))) << "a colour name the table does not know";
  // Every colour written is one of the variant's (or white, for the pressed top bar's tint).
  const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}"));
  for (auto it = hex.globalMatch(sheet); it.hasNext();) {
    const QString written = it.next().captured();
    bool known = false;
    for (int i = 0; i < static_cast<int>(Colour::kCount); ++i) {
      known = known || ColourOf(GetParam(), static_cast<Colour>(i)).name() == written.toLower();
    }
    EXPECT_TRUE(known) << written.toStdString();
  }
}

TEST_P(PaletteContrast, ThePaletteKeepsItsColoursWhenDisabled) {
  const QPalette palette = PaletteFor(GetParam());
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Base,
        QPalette::Window, QPalette::PlaceholderText}) {
    EXPECT_EQ(palette.color(QPalette::Disabled, role), palette.color(QPalette::Active, role));
  }
  EXPECT_EQ(IsDark(palette), GetParam() == Variant::kDark);
}

INSTANTIATE_TEST_SUITE_P(BothVariants, PaletteContrast,
                         ::testing::Values(Variant::kLight, Variant::kDark),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return info.param == Variant::kDark ? "Dark" : "Light";
                         });

}  // namespace
}  // namespace creel::app
