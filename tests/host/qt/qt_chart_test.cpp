// The drawing of a chart: where its parts go at a phone's width and a wide window's (bars in
// proportion to their values, everything inside the widget, no two labels or figures over each
// other), its pixels in a light and a dark palette, choosing a bar by pointing, tapping and keys,
// and its PNG and SVG files.
#include "host/qt/qt_chart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/scene_object.h"
#include "tests/support/qt_environment.h"

namespace creel::qt {
namespace {

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(new creel::testing::QtEnvironment());  // gtest owns it

host::ChartData Months() {
  host::ChartData data;
  data.title = "每月渔获（条数）";
  data.unit = "条";
  const std::vector<double> values = {4, 0, 3, 5, 14, 12, 13, 14, 12, 5, 6, 1};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string label = std::to_string(i + 1) + "月";
    data.bars.push_back({label, values[i], values[i] > 0 ? std::to_string(int(values[i])) : "",
                         label + "：" + std::to_string(int(values[i])) + " 条"});
  }
  return data;
}

host::ChartData Days() {
  host::ChartData data;
  data.title = "最好的日子（重量）";
  data.unit = "KG";
  for (int i = 0; i < 10; ++i) {
    data.bars.push_back({"2026/12/" + std::to_string(10 + i), 120.5 - i * 9.25,
                         std::to_string(120.5 - i * 9.25).substr(0, 5), ""});
  }
  return data;
}

host::ChartData Weights() {
  host::ChartData data = Months();
  data.title = "重量分布（条数）";
  data.histogram = true;
  for (std::size_t i = 0; i < data.bars.size(); ++i) {
    data.bars[i].label = std::to_string(i) + "–" + std::to_string(i + 1);
  }
  return data;
}

bool Inside(const QRectF& part, const QSizeF& size) {
  return part.left() >= -0.01 && part.top() >= -0.01 && part.right() <= size.width() + 0.01 &&
         part.bottom() <= size.height() + 0.01;
}

void ExpectApart(const std::vector<QRectF>& parts, const std::string& what) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      if (parts[i].isEmpty() || parts[j].isEmpty()) continue;
      EXPECT_FALSE(parts[i].intersects(parts[j])) << what << " " << i << " and " << j;
    }
  }
}

TEST(ChartLayout, BarsInProportionEverythingInsideNothingOverlapping) {
  QFont font = QApplication::font();
  font.setPixelSize(15);
  for (const host::ChartData& data : {Months(), Days(), Weights()}) {
    for (const QSizeF size : {QSizeF(328, 200), QSizeF(360, 240), QSizeF(1200, 320)}) {
      const std::string what = data.title + " at " + std::to_string(int(size.width()));
      const ChartGeometry g = LayOutChart(data, size, font);
      ASSERT_FALSE(g.empty);
      ASSERT_EQ(g.bars.size(), data.bars.size());
      ASSERT_GT(g.plot.height(), 60) << what;
      EXPECT_GE(g.scaleMax, 14.0 * (data.title == Days().title ? 120.5 / 14 : 1) - 1e-9);
      const double perUnit = g.plot.height() / g.scaleMax;
      std::size_t labels = 0;
      for (std::size_t i = 0; i < g.bars.size(); ++i) {
        EXPECT_NEAR(g.bars[i].height(), data.bars[i].value * perUnit, 0.01) << what << " bar " << i;
        EXPECT_NEAR(g.bars[i].bottom(), g.plot.bottom(), 0.01) << what;
        EXPECT_TRUE(Inside(g.bars[i], size)) << what;
        EXPECT_TRUE(g.cells[i].contains(g.bars[i].center())) << what;
        EXPECT_TRUE(Inside(g.values[i], size)) << what << " figure " << i;
        EXPECT_TRUE(Inside(g.labels[i], size)) << what << " label " << i;
        if (!g.labels[i].isEmpty()) {
          ++labels;
          EXPECT_GE(g.labels[i].top(), g.plot.bottom()) << what;
          EXPECT_FALSE(g.labelTexts[i].isEmpty());
        }
      }
      // At least every third label at a phone's width; every one on a wide window.
      if (size.width() < 500) {
        EXPECT_GE(labels, g.bars.size() / 3) << what;
      } else {
        EXPECT_EQ(labels, g.bars.size()) << what;
      }
      ExpectApart(g.labels, what + " labels");
      ExpectApart(g.values, what + " figures");
      ExpectApart(g.tickLabels, what + " scale");
      for (const QRectF& figure : g.values) EXPECT_FALSE(figure.intersects(g.unit)) << what;
      for (const QRectF& tick : g.tickLabels) EXPECT_TRUE(Inside(tick, size)) << what;
      EXPECT_TRUE(Inside(g.title, size));
      EXPECT_LE(g.title.bottom(), g.detail.top());
      EXPECT_LE(g.detail.bottom(), g.plot.top());
      if (data.histogram) {
        for (std::size_t i = 1; i < g.bars.size(); ++i)
          EXPECT_LE(g.bars[i].left() - g.bars[i - 1].right(), 1.01) << what;
      }
    }
  }
}

// A unit longer than the scale's numbers (English "catches") stands in its own row over the plot:
// the bars keep their width and their figures, and a figure that would meet the unit is left out.
TEST(ChartLayout, ALongUnitNarrowsNoBarAndMeetsNoFigure) {
  QFont font = QApplication::font();
  font.setPixelSize(15);
  for (const QSizeF size : {QSizeF(300, 240), QSizeF(360, 240)}) {
    host::ChartData shortUnit = Months();
    host::ChartData longUnit = Months();
    longUnit.unit = "catches per month";
    const ChartGeometry a = LayOutChart(shortUnit, size, font);
    const ChartGeometry b = LayOutChart(longUnit, size, font);
    EXPECT_DOUBLE_EQ(b.plot.left(), a.plot.left()) << size.width();
    EXPECT_GT(b.unit.width(), a.unit.width());
    EXPECT_TRUE(Inside(b.unit, size));
    for (std::size_t i = 0; i < b.values.size(); ++i) {
      EXPECT_FALSE(b.values[i].intersects(b.unit)) << i;
      if (!a.values[i].intersects(b.unit)) {
        EXPECT_EQ(b.values[i], a.values[i]) << i;
      }
    }
    // A first bar as tall as the scale: its figure would stand in the unit's row, under the long
    // unit, so it is left out (the short unit leaves it in).
    shortUnit.bars[0].value = longUnit.bars[0].value = 15;
    shortUnit.bars[0].valueText = longUnit.bars[0].valueText = "15";
    const ChartGeometry c = LayOutChart(longUnit, size, font);
    ASSERT_DOUBLE_EQ(c.scaleMax, 15);
    EXPECT_TRUE(c.values[0].isEmpty()) << size.width();
    EXPECT_FALSE(LayOutChart(shortUnit, size, font).values[0].isEmpty()) << size.width();
  }
}

TEST(ChartLayout, NoBarsOrOnlyZerosShowTheEmptyText) {
  host::ChartData data = Months();
  for (host::ChartBar& bar : data.bars) bar.value = 0;
  data.emptyText = "这段时间没有能读出日期的渔获";
  const ChartGeometry g = LayOutChart(data, QSizeF(360, 240), QApplication::font());
  EXPECT_TRUE(g.empty);
  EXPECT_TRUE(g.bars.empty());
  EXPECT_GT(g.emptyText.height(), 20);
  EXPECT_EQ(host::TableText(data), data.emptyText);
  data.bars.clear();
  EXPECT_TRUE(LayOutChart(data, QSizeF(360, 240), QApplication::font()).empty);
}

QPalette Palette(bool dark) {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(dark ? "#11191c" : "#eef3f4"));
  palette.setColor(QPalette::WindowText, QColor(dark ? "#e3ecee" : "#1d2b31"));
  palette.setColor(QPalette::PlaceholderText, QColor(dark ? "#a3b4ba" : "#53656c"));
  palette.setColor(QPalette::Midlight, QColor(dark ? "#2a363a" : "#e1e9eb"));
  palette.setColor(QPalette::Link, QColor(dark ? "#80cbc4" : "#00695c"));
  return palette;
}

// How many pixels of a part of the picture are within a small distance of a colour.
int PixelsNear(const QImage& image, const QRectF& part, const QColor& colour) {
  int count = 0;
  const QRect area = part.toAlignedRect().intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <
          40) {
        ++count;
      }
    }
  }
  return count;
}

TEST(ChartPaint, BarsTextAndGridTakeThePalettesColoursLightAndDark) {
  const host::ChartData data = Months();
  for (const bool dark : {false, true}) {
    const QPalette palette = Palette(dark);
    QImage image(360, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.color(QPalette::Window));
    QFont font = QApplication::font();
    font.setPixelSize(15);
    const ChartGeometry g = LayOutChart(data, image.size(), font);
    QPainter painter(&image);
    PaintChart(painter, data, g, palette, font, 4);
    painter.end();
    const std::string what = dark ? "dark" : "light";
    // Inside each bar: the bar colour; over it: the background.
    for (std::size_t i = 0; i < g.bars.size(); ++i) {
      if (g.bars[i].height() < 4) continue;
      EXPECT_EQ(image.pixelColor(g.bars[i].center().toPoint()), palette.color(QPalette::Link))
          << what << " bar " << i;
      const QPoint above(int(g.bars[i].center().x()), int(g.plot.top()) + 2);
      if (g.bars[i].top() > above.y() + 4) {
        EXPECT_NE(image.pixelColor(above), palette.color(QPalette::Link)) << what << " " << i;
      }
    }
    // The title in the text colour, the labels in the muted one, the chosen bar outlined.
    EXPECT_GT(PixelsNear(image, g.title, palette.color(QPalette::WindowText)), 20) << what;
    EXPECT_GT(PixelsNear(image, g.detail, palette.color(QPalette::WindowText)), 20) << what;
    EXPECT_GT(PixelsNear(image, g.labels[0], palette.color(QPalette::PlaceholderText)), 5) << what;
    const QRectF chosen = g.bars[4];
    EXPECT_GT(PixelsNear(image, QRectF(chosen.left() - 2, chosen.top() - 2, chosen.width() + 4, 3),
                         palette.color(QPalette::WindowText)),
              3)
        << what;
    // Nothing is drawn outside the chart's margins.
    EXPECT_EQ(PixelsNear(image, QRectF(0, 0, 360, 4), palette.color(QPalette::Window)), 360 * 4)
        << what;
  }
}

TEST(ChartView, PointingTappingAndKeysChooseABar) {
  host::Engine engine;
  host::SceneObject& object = engine.CreateObject("chart");
  host::Chart& chart = object.SetWidget<host::Chart>();
  chart.SetData(Months());
  ChartView view(chart);
  view.resize(360, 260);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.accessibleName(), QString::fromStdString(Months().title));
  EXPECT_EQ(view.accessibleDescription(), QString::fromStdString(host::TableText(Months())));
  ChartGeometry g = view.Geometry();
  // Pointing (sent straight to the view: a window system may move its cursor late).
  const QPointF at = g.bars[4].center();
  QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&view, &move);
  EXPECT_EQ(view.Chosen(), 4);
  QTest::mouseClick(&view, Qt::LeftButton, {}, g.cells[7].center().toPoint());
  EXPECT_EQ(view.Chosen(), 7);
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_EQ(view.Chosen(), 6);
  QTest::keyClick(&view, Qt::Key_Right);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.Chosen(), 8);
  // New data: followed; a choice past the new bars is dropped.
  host::ChartData fewer = Months();
  fewer.bars.resize(3);
  chart.SetData(fewer);
  view.Follow();
  EXPECT_EQ(view.Chosen(), -1);
  EXPECT_EQ(view.accessibleDescription(), QString::fromStdString(host::TableText(fewer)));
}

TEST(ChartFile, PngAndSvgFilesAreValidPictures) {
  InstallChartFile();
  ASSERT_TRUE(host::ChartFile::Installed());
  const host::ChartData data = Months();
  host::ChartFile::Request request;
  request.format = host::ChartFile::Format::kPng;
  const std::string png = host::ChartFile::Render(data, request);
  QImage image;
  ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(png), "PNG"));
  EXPECT_EQ(image.size(), QSize(720, 480));
  QFont font = QApplication::font();
  font.setPixelSize(480 / 28);
  const ChartGeometry g = LayOutChart(data, QSizeF(720, 480), font);
  EXPECT_EQ(image.pixelColor(g.bars[4].center().toPoint()),
            QApplication::palette().color(QPalette::Link));
  EXPECT_EQ(image.pixelColor(2, 2), QApplication::palette().color(QPalette::Window));

  request.format = host::ChartFile::Format::kSvg;
  const std::string svg = host::ChartFile::Render(data, request);
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  EXPECT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 720, 480));
  EXPECT_NE(svg.find("<title>" + data.title + "</title>"), std::string::npos);
  EXPECT_NE(svg.find("5月：14 条"), std::string::npos);  // the figures as its description
  host::ChartFile::Set({});
}

}  // namespace
}  // namespace creel::qt
