/*
 * Draws a bar chart in three steps: ShownChart puts the texts into the reader's language,
 * LayOutChart measures them and works out a rectangle for each part, and PaintChart draws into
 * those rectangles. The order matters, since translated widths decide which figures and labels
 * fit. PaintChart reads the data and the geometry by the same bar index, so both must come from
 * the same chart and font. ChartView keeps the translated data until Follow sees a new revision or
 * language, and computes the geometry afresh for each paint and pointer event. RenderChartFile
 * takes the same path into a PNG or SVG buffer, with no bar chosen.
 */
#include "host/qt/qt_chart.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QSvgGenerator>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/qt/qt_translation.h"
#include "host/text.h"

namespace creel::qt {
namespace {

constexpr double kMargin = 8;
constexpr double kGap = 4;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// The scale's step: 1, 2, 2.5 or 5 times a power of ten, so that 0 to the largest value takes
// at most four steps.
double NiceStep(double largest) {
  // The largest value must be above 0, as log10 has no finite answer for 0; LayOutChart returns
  // early for an empty chart. With 37, rough is 9.25 and power 1, so 1, 2, 2.5 and 5 are too small
  // and the step is 10, giving a scale of 0 to 40.
  const double rough = largest / 4;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (step * power >= rough) return step * power;
  }
  return 10 * power;
}

QString TickText(double value, double step) {
  // The decimals follow from the step, not from the value, so the numbers of one scale match: step
  // 2.5 is not whole but 25 is, hence one decimal and "0.0", "2.5", "5.0". Three decimals is the
  // limit.
  int decimals = 0;
  while (decimals < 3 && std::abs(step * std::pow(10.0, decimals) -
                                  std::round(step * std::pow(10.0, decimals))) > 1e-9) {
    ++decimals;
  }
  return QString::number(value, 'f', decimals);
}

// A text of the chart as shown: its name translated when it has one; without one, translated
// whole (`fixed`) or as it is.
std::string ShownText(const std::string& text, const std::optional<host::NamedText>& name,
                      bool fixed) {
  // A name counts only while its Chinese text still equals the text beside it; a name left over
  // from another text is passed over.
  if (name && name->Chinese() == text) return Shown(text, &*name).toStdString();
  return fixed ? Shown(text, nullptr).toStdString() : text;
}

QFont Bold(const QFont& font) {
  QFont bold = font;
  bold.setBold(true);
  return bold;
}

}  // namespace

host::ChartData ShownChart(const host::ChartData& data) {
  host::ChartData shown = data;
  shown.title = ShownText(data.title, data.titleName, true);
  shown.unit = ShownText(data.unit, data.unitName, true);
  shown.emptyText = ShownText(data.emptyText, data.emptyName, true);
  shown.titleName.reset();
  shown.unitName.reset();
  shown.emptyName.reset();
  for (host::ChartBar& bar : shown.bars) {
    // The figure is converted before the detail is built, so that the joined text below holds the
    // reader's form of the number.
    bar.valueText = ReaderNumber(bar.valueText).toStdString();
    if (bar.detail.empty()) {
      // Built while bar.label is still the original text, because ArgOf gets it together with its
      // name; translating the label first would part the two.
      const host::NamedText joined =
          host::TrArgs("%1：%2", {host::ArgOf(bar.label, bar.labelName), bar.valueText});
      bar.detail = Shown(joined.Chinese(), &joined).toStdString();
    } else {
      bar.detail = ShownText(bar.detail, bar.detailName, false);
    }
    bar.label = ShownText(bar.label, bar.labelName, false);
    bar.labelName.reset();
    bar.detailName.reset();
  }
  return shown;
}

int ChartGeometry::BarAt(const QPointF& point) const {
  // The reach is taller than the plot: from the top of the detail line, so the figures over the
  // bars count too, down to one gap below the zero line.
  if (empty || point.y() < detail.top() || point.y() > plot.bottom() + kGap) return -1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The right edge is exclusive, so a point on a shared edge belongs to one bar: with cells 10
    // to 20 and 20 to 30, x = 20 gives bar 1.
    if (point.x() >= cells[i].left() && point.x() < cells[i].right()) return static_cast<int>(i);
  }
  return -1;
}

ChartGeometry LayOutChart(const host::ChartData& data, const QSizeF& size, const QFont& font) {
  ChartGeometry g;
  const QFontMetricsF metrics(font);
  const QFontMetricsF boldMetrics(Bold(font));
  const double line = metrics.height();
  // A size smaller than the two margins gives an empty inner area instead of a negative one.
  const QRectF inner(kMargin, kMargin, std::max(0.0, size.width() - 2 * kMargin),
                     std::max(0.0, size.height() - 2 * kMargin));
  g.title = QRectF(inner.left(), inner.top(), inner.width(), boldMetrics.height());
  g.titleText = boldMetrics.elidedText(ToQt(data.title), Qt::ElideRight, inner.width());
  g.detail = QRectF(inner.left(), g.title.bottom() + kGap, inner.width(), line);
  const double top = g.detail.bottom() + kGap;
  const std::size_t count = data.bars.size();
  g.empty = data.Empty();
  if (g.empty) {
    g.emptyText = QRectF(inner.left(), top, inner.width(), std::max(0.0, inner.bottom() - top));
    g.plot = QRectF(inner.left(), top, inner.width(), 0);
    return g;
  }

  double largest = 0;
  for (const host::ChartBar& bar : data.bars) largest = std::max(largest, bar.value);
  const double step = NiceStep(largest);
  // The small subtraction keeps a quotient that rounding left just above a whole number, such as
  // 3.0000000001, from adding a whole extra step.
  g.scaleMax = std::ceil(largest / step - 1e-9) * step;
  // Adding up steps gathers rounding errors, so the limit lies half a step past the top; otherwise
  // the last tick could be lost.
  for (double tick = 0; tick <= g.scaleMax + step / 2; tick += step) g.ticks.push_back(tick);
  // The scale's column is as wide as its numbers: a long unit ("catches") reaches over the plot
  // in its own row instead of narrowing every bar.
  double scaleWidth = 0;
  for (const double tick : g.ticks) {
    g.tickTexts.push_back(ReaderNumber(TickText(tick, step).toStdString()));
    scaleWidth = std::max(scaleWidth, metrics.horizontalAdvance(g.tickTexts.back()));
  }
  // The unit over the scale, the figures' row over the bars, the labels' row under them. The top
  // tick's number stands half a line over the plot: the unit keeps clear of it.
  const double unitWidth =
      std::min(inner.width(), std::max(scaleWidth, metrics.horizontalAdvance(ToQt(data.unit))));
  g.unit = QRectF(inner.left(), top, unitWidth, line);
  // With a line of 16, the plot starts 28 below top. The top tick's number then begins at 20,
  // which leaves 4 free under the unit's row, which ends at 16.
  const double plotTop = top + line * 1.5 + kGap;
  const double plotBottom = inner.bottom() - line - kGap;
  const double plotLeft = inner.left() + scaleWidth + kGap;
  g.plot = QRectF(plotLeft, plotTop, std::max(0.0, inner.right() - plotLeft),
                  std::max(0.0, plotBottom - plotTop));
  for (std::size_t i = 0; i < g.ticks.size(); ++i) {
    // Maps a value to a height with 0 on the plot's bottom edge and scaleMax on its top edge; the
    // bars below use the same ratio, so they agree with the grid.
    const double y = g.plot.bottom() - g.ticks[i] / g.scaleMax * g.plot.height();
    g.tickLabels.emplace_back(inner.left(), y - line / 2, scaleWidth, line);
  }

  const double slot = g.plot.width() / static_cast<double>(count);
  // A slot of 20 gives a histogram bar of 19 and an ordinary bar of 13.6. With very many bars the
  // slot may drop below 1, but the bar stays 1 wide so that it can still be seen.
  const double barWidth = data.histogram ? std::max(1.0, slot - 1) : std::max(1.0, slot * 0.68);
  double widestLabel = 0;
  for (const host::ChartBar& bar : data.bars) {
    widestLabel = std::max(widestLabel, metrics.horizontalAdvance(ToQt(bar.label)));
  }
  // Every label, or every second, third, ...: a label may take the room of the cells it skips.
  std::size_t every = 1;
  while (every < count && widestLabel + kGap > slot * static_cast<double>(every)) ++every;
  const double labelRoom = slot * static_cast<double>(every) - kGap;
  // Starts far enough left that the first label passes the overlap test below.
  double labelsEnd = -kGap - 1;  // the right edge of the last label placed
  for (std::size_t i = 0; i < count; ++i) {
    const host::ChartBar& bar = data.bars[i];
    const QRectF cell(g.plot.left() + slot * static_cast<double>(i), g.plot.top(), slot,
                      g.plot.height());
    g.cells.push_back(cell);
    const double height = std::max(0.0, bar.value) / g.scaleMax * g.plot.height();
    g.bars.emplace_back(cell.center().x() - barWidth / 2, g.plot.bottom() - height, barWidth,
                        height);
    const QString figure = ToQt(bar.valueText);
    const double figureWidth = metrics.horizontalAdvance(figure);
    const QRectF figureRect(cell.center().x() - figureWidth / 2, g.bars.back().top() - line - 1,
                            figureWidth, line);
    // A figure is dropped when it is wider than its slot less 2 or would run into the unit's
    // caption. An empty rectangle takes its place, since PaintChart finds the bar's text by the
    // same index.
    if (!figure.isEmpty() && figureWidth <= slot - 2 && !figureRect.intersects(g.unit)) {
      g.values.push_back(figureRect);
    } else {
      g.values.emplace_back();
    }
    if (i % every == 0) {
      const QString label = metrics.elidedText(ToQt(bar.label), Qt::ElideRight, labelRoom);
      const double width = std::min(labelRoom, metrics.horizontalAdvance(label));
      double left = cell.center().x() - width / 2;
      // The inner max keeps the upper bound from falling below the lower one, which std::clamp
      // does not allow.
      left = std::clamp(left, inner.left(), std::max(inner.left(), inner.right() - width));
      // labelsEnd stays as it was for a label left out. If the last one ended at 290 and this one
      // was pushed in to 292, it is dropped, because it would have to start at 294 or later.
      if (left < labelsEnd + kGap) {  // pushed in from the edge onto its neighbour: left out
        g.labels.emplace_back();
        g.labelTexts.emplace_back();
        continue;
      }
      labelsEnd = left + width;
      g.labels.emplace_back(left, g.plot.bottom() + kGap, width, line);
      g.labelTexts.push_back(label);
    } else {
      g.labels.emplace_back();
      g.labelTexts.emplace_back();
    }
  }
  return g;
}

void PaintChart(QPainter& painter, const host::ChartData& data, const ChartGeometry& g,
                const QPalette& palette, const QFont& font, int chosen) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QColor text = palette.color(QPalette::WindowText);
  const QColor muted = palette.color(QPalette::PlaceholderText);
  const QColor grid = palette.color(QPalette::Midlight);
  const QColor bar = palette.color(QPalette::Link);
  painter.setFont(Bold(font));
  painter.setPen(text);
  painter.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter, g.titleText);
  painter.setFont(font);
  // Any index outside the bars, -1 included, leaves the detail line blank.
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < data.bars.size()) {
    const host::ChartBar& picked = data.bars[static_cast<std::size_t>(chosen)];
    const host::NamedText joined = host::TrArgs("%1：%2", {picked.label, picked.valueText});
    const QString detail =
        picked.detail.empty() ? Shown(joined.Chinese(), &joined) : ToQt(picked.detail);
    painter.drawText(g.detail, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(detail, Qt::ElideRight, g.detail.width()));
  }
  if (g.empty) {
    painter.setPen(muted);
    painter.drawText(g.emptyText, Qt::AlignCenter | Qt::TextWordWrap, ToQt(data.emptyText));
    // This early return needs its own restore to balance the save at the top.
    painter.restore();
    return;
  }
  // The scale: its numbers and a line across the plot at each.
  painter.setPen(muted);
  painter.drawText(g.unit, Qt::AlignRight | Qt::AlignVCenter, ToQt(data.unit));
  for (std::size_t i = 0; i < g.ticks.size(); ++i) {
    painter.setPen(muted);
    painter.drawText(g.tickLabels[i], Qt::AlignRight | Qt::AlignVCenter, g.tickTexts[i]);
    const double y = std::round(g.tickLabels[i].center().y()) + 0.5;
    painter.setPen(QPen(grid, 1));
    painter.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.right(), y));
  }
  // The bars, rounded at the top; the chosen one outlined.
  painter.setPen(Qt::NoPen);
  for (std::size_t i = 0; i < g.bars.size(); ++i) {
    const QRectF& rect = g.bars[i];
    if (rect.height() <= 0) continue;
    painter.setBrush(bar);
    const double radius = data.histogram ? 0 : std::min({3.0, rect.width() / 2, rect.height()});
    QPainterPath path;
    // The shape reaches one radius below the bar and the clip cuts that part off, so only the top
    // corners look round. A bar 2 high gets a radius of at most 2. The inner save and restore keep
    // the clip from touching the next bar.
    path.addRoundedRect(rect.adjusted(0, 0, 0, radius), radius, radius);
    painter.save();
    painter.setClipRect(rect);
    painter.drawPath(path);
    painter.restore();
  }
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < g.bars.size()) {
    const QRectF rect = g.bars[static_cast<std::size_t>(chosen)];
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(text, 2));
    // The outline grows by 1 to the left, right and top but stays on the zero line at the bottom.
    painter.drawRect(rect.adjusted(-1, -1, 1, 0));
  }
  painter.setPen(text);
  for (std::size_t i = 0; i < g.values.size(); ++i) {
    if (g.values[i].isEmpty()) continue;
    painter.drawText(g.values[i], Qt::AlignCenter, ToQt(data.bars[i].valueText));
  }
  painter.setPen(muted);
  for (std::size_t i = 0; i < g.labels.size(); ++i) {
    if (g.labels[i].isEmpty()) continue;
    painter.drawText(g.labels[i], Qt::AlignCenter, g.labelTexts[i]);
  }
  painter.restore();
}

ChartView::ChartView(const host::Chart& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
  // Without tracking, Qt sends move events only while a button is held, and pointing at a bar
  // would not choose it.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Follow();
}

void ChartView::Follow() {
  // revision_ starts at 0, so the constructor's call always goes on to fill shown_, even when the
  // chart's own revision is 0. ChartView calls Follow only there; later changes show once its user
  // calls it again.
  if (chart_.Revision() == revision_ && revision_ != 0 &&
      language_ == host::Language::Generation()) {
    return;
  }
  revision_ = chart_.Revision();
  language_ = host::Language::Generation();
  const host::ChartData& data = chart_.Data();
  shown_ = ShownChart(data);
  // The choice is an index, so it survives new data as long as that many bars remain, and is
  // cleared otherwise.
  if (chosen_ >= static_cast<int>(data.bars.size())) chosen_ = -1;
  setAccessibleName(ToQt(shown_.title));
  // Made from the chart's own data, because shown_ has already lost its names.
  const host::NamedText table = host::TableName(data);
  setAccessibleDescription(Shown(table.Chinese(), &table));
  update();
}

void ChartView::Choose(int bar) {
  const int count = static_cast<int>(chart_.Data().bars.size());
  // An index out of range clears the choice; an unchanged one returns early and spares a repaint.
  const int next = bar >= 0 && bar < count ? bar : -1;
  if (next == chosen_) return;
  chosen_ = next;
  update();
}

ChartGeometry ChartView::Geometry() const { return LayOutChart(shown_, size(), font()); }

QSize ChartView::sizeHint() const {
  // The height follows the font: a line of 16 gives 200. The fixed vertical policy holds the
  // widget to it while the width may grow.
  return {320, static_cast<int>(std::ceil(fontMetrics().height() * 12.5))};
}
QSize ChartView::minimumSizeHint() const { return {120, sizeHint().height()}; }

void ChartView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  PaintChart(painter, shown_, Geometry(), palette(), font(), chosen_);
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  const int bar = Geometry().BarAt(event->position());
  // Leaving the bars hides the tooltip but keeps the last choice, so its figures stay in the
  // detail line.
  if (bar < 0) {
    QToolTip::hideText();
    return;
  }
  Choose(bar);
  const host::ChartBar& picked = shown_.bars[static_cast<std::size_t>(bar)];
  QToolTip::showText(event->globalPosition().toPoint(),
                     ToQt(picked.detail.empty() ? picked.valueText : picked.detail), this);
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  const int bar = Geometry().BarAt(event->position());
  if (bar >= 0) Choose(bar);
  QWidget::mousePressEvent(event);
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  const int count = static_cast<int>(chart_.Data().bars.size());
  if (count > 0 && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
    const int step = event->key() == Qt::Key_Left ? -1 : 1;
    // With five bars and none chosen, Right starts at 0 and Left at 4. After that the keys move by
    // one and stop at the ends without wrapping round.
    Choose(chosen_ < 0 ? (step > 0 ? 0 : count - 1) : std::clamp(chosen_ + step, 0, count - 1));
    return;
  }
  QWidget::keyPressEvent(event);
}

std::string RenderChartFile(const host::ChartData& named, const host::ChartFile::Request& request) {
  const host::ChartData data = ShownChart(named);
  // Sizes are forced into range, not refused: a request for 50 by 5000 gives 120 by 4096.
  const int width = std::clamp(request.width, 120, 4096);
  const int height = std::clamp(request.height, 120, 4096);
  const QPalette palette = QApplication::palette();
  QFont font = QApplication::font();
  // The text grows with the picture: a height of 560 gives 20 pixels, and anything under 336 keeps
  // the minimum of 12.
  font.setPixelSize(std::max(12, height / 28));
  const ChartGeometry geometry = LayOutChart(data, QSizeF(width, height), font);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (request.format == host::ChartFile::Format::kSvg) {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(width, height));
    svg.setViewBox(QRect(0, 0, width, height));
    svg.setTitle(ToQt(data.title));
    // Taken from the untranslated chart, since ShownChart drops the names that the translation
    // needs.
    const host::NamedText table = host::TableName(named);
    svg.setDescription(Shown(table.Chinese(), &table));
    QPainter painter;
    if (!painter.begin(&svg)) throw std::runtime_error("the SVG file could not be drawn");
    painter.fillRect(QRect(0, 0, width, height), palette.color(QPalette::Window));
    PaintChart(painter, data, geometry, palette, font, -1);
    // Ending the painter completes the SVG in the buffer, so it must come before the bytes are
    // read.
    painter.end();
  } else {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage reports a failed allocation as a null image, not by throwing.
    if (image.isNull()) throw std::runtime_error("no memory for the chart's picture");
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    PaintChart(painter, data, geometry, palette, font, -1);
    painter.end();
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("the PNG file could not be made");
  }
  return bytes.toStdString();
}

void InstallChartFile() { host::ChartFile::Set(&RenderChartFile); }

}  // namespace creel::qt
