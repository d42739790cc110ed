// Painting a chart: the layout and the painting of every part (title, figures line with a chosen
// bar, scale, grid, bars, figures, labels) into a picture of the widget's size, as a paint event
// of the chart's widget does, at 360 x 240 (a phone), 1280 x 400 (a wide window) and 3840 x 2160.
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <string>

#include "host/chart.h"
#include "host/qt/qt_chart.h"

namespace {

creel::host::ChartData Chart(bool days) {
  creel::host::ChartData data;
  data.title = days ? "最好的日子（重量）" : "每月渔获（条数）";
  data.unit = days ? "KG" : "条";
  for (int i = 0; i < (days ? 10 : 12); ++i) {
    const std::string label =
        days ? "2026/12/" + std::to_string(10 + i) : std::to_string(i + 1) + "月";
    const double value = 3 + (i * 7) % 13;
    data.bars.push_back({label, value, std::to_string(static_cast<int>(value)),
                         label + "：" + std::to_string(static_cast<int>(value)) + " 条"});
  }
  return data;
}

void BM_PaintChart(benchmark::State& state) {
  const creel::host::ChartData data = Chart(state.range(2) != 0);
  QImage image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
               QImage::Format_ARGB32_Premultiplied);
  const QPalette palette = QApplication::palette();
  QFont font = QApplication::font();
  font.setPixelSize(15);
  for (auto _ : state) {
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    const creel::qt::ChartGeometry geometry = creel::qt::LayOutChart(data, image.size(), font);
    creel::qt::PaintChart(painter, data, geometry, palette, font, 4);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PaintChart)
    ->Args({360, 240, 0})
    ->Args({360, 240, 1})
    ->Args({1280, 400, 0})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
