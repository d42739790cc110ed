// The Qt drawing of a host::Chart: where each part of a bar chart goes at a given size
// (LayOutChart), how it is painted with a palette's colours (PaintChart), the widget that shows a
// chart in the window (ChartView) and the PNG and SVG files of a chart (RenderChartFile, installed
// as host::ChartFile by InstallChartFile).
//
// The layout, from the top: the title (cut with "…" to the width), a line with the figures of the
// chosen bar (empty until one is chosen), the figures over the bars (only where each fits its
// bar's slot), the bars over a scale of three to five round steps from 0 (the scale's numbers on
// the left, the unit over them), and the labels under the bars: every one when they fit side by
// side, else every second, third, ... so that no two overlap (a last label that would stick out
// past the edge is left out when pushing it in would put it onto its neighbour). A bar's height is
// proportional to its value; a histogram's bars touch. Without bars (or only zeros) the empty text
// stands in the middle.
//
// Colours come from the palette: bars in Link, the chosen bar outlined in WindowText, texts in
// WindowText, the scale and labels in PlaceholderText, the grid in Midlight; a file's background
// is Window (the widget paints none: the card behind it shows).
//
// ChartView: a bar is chosen by a tap or a click, by pointing at it (which also shows its
// figures as a tooltip) or with the Left and Right keys; the figures line says what it holds.
// Its accessible name is the title and its accessible description the chart's TableText. What it
// draws and says is in the reader's language (ShownChart), again whenever the language changes;
// so are a file's texts.
//
// Ownership: a ChartView reads the scene's host::Chart, which must outlive it (the view's
// widgets go before the engine). Threads: GUI thread only.
#pragma once

#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "host/chart.h"

namespace creel::qt {

struct ChartGeometry {
  QRectF title;
  QString titleText;  // as drawn (cut to the width)
  QRectF detail;      // the chosen bar's figures
  QRectF plot;        // where the bars stand (its bottom is the 0 line)
  double scaleMax = 0;
  std::vector<double> ticks;       // the scale's values, 0 first
  std::vector<QRectF> tickLabels;  // where each tick's number is drawn
  std::vector<QString> tickTexts;
  QRectF unit;                      // the unit's caption over the scale
  std::vector<QRectF> cells;        // each bar's share of the plot's width
  std::vector<QRectF> bars;         // each bar (zero height for 0)
  std::vector<QRectF> values;       // each bar's figure over it; empty: not drawn
  std::vector<QRectF> labels;       // each bar's label under it; empty: not drawn
  std::vector<QString> labelTexts;  // as drawn
  bool empty = false;               // the empty text instead of bars
  QRectF emptyText;

  // The bar at a point of the widget (its slot, over the whole height of the plot), or -1.
  [[nodiscard]] int BarAt(const QPointF& point) const;
};

// The chart with every text as the reader's language shows it (the names dropped): named texts
// translated, the title, unit and empty text translated whole when they are fixed texts, the
// others (numbers, a person's names) as they are; a bar without a detail gets "label: figure".
[[nodiscard]] host::ChartData ShownChart(const host::ChartData& data);

[[nodiscard]] ChartGeometry LayOutChart(const host::ChartData& data, const QSizeF& size,
                                        const QFont& font);

// `chosen`: the bar whose figures the detail line shows (and that is outlined), or -1.
void PaintChart(QPainter& painter, const host::ChartData& data, const ChartGeometry& geometry,
                const QPalette& palette, const QFont& font, int chosen);

class ChartView final : public QWidget {
 public:
  explicit ChartView(const host::Chart& chart, QWidget* parent = nullptr);

  // Takes the chart's data again when it changed since the last look.
  void Follow();
  [[nodiscard]] int Chosen() const noexcept { return chosen_; }
  void Choose(int bar);
  [[nodiscard]] ChartGeometry Geometry() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const host::Chart& chart_;
  host::ChartData shown_;  // the chart's data as drawn (ShownChart)
  std::uint64_t revision_ = 0;
  std::uint64_t language_ = 0;  // host::Language::Generation() when shown_ was made
  int chosen_ = -1;
};

// The bytes of a PNG or SVG file of the chart, in the application's palette, with the title and
// (SVG) the TableText as its description. Throws std::runtime_error when the image cannot be made.
[[nodiscard]] std::string RenderChartFile(const host::ChartData& data,
                                          const host::ChartFile::Request& request);
// Installs RenderChartFile as the process's host::ChartFile hook.
void InstallChartFile();

}  // namespace creel::qt
