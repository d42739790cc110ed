// Charts as data: a bar chart (or a histogram) that a scene object may carry, described by the
// screens layer (a title, the bars with their labels, heights and figures) and drawn by a view.
// Every chart also reads as text: TableText is one line per bar, what a screen reader says and
// what a screen shows under the chart.
//
// Each text is written in Chinese and may carry its name (host/text.h), which a view translates
// into the reader's language; a text without a name is shown as it is (a number, a person's own
// name) or, when it is one of the fixed texts, translated whole.
//
// ChartFile: a process-wide hook that draws a chart into the bytes of a PNG or SVG file in the
// window's palette (the Qt window installs it); without one, Installed() is false and Render
// throws.
//
// Ownership: a Chart owns its data; the hook is a copy held by the process.
// Threads: main thread only (like every widget); the hook too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/text.h"
#include "host/widgets.h"

namespace creel::host {

struct ChartBar {
  std::string label;      // under the bar ("5月")
  double value = 0;       // the bar's height in the chart's unit (negative counts as 0)
  std::string valueText;  // the figure over the bar ("12")
  std::string detail;  // what a tap or hover shows, label included ("5月：12 条，共 25.5KG")
  std::optional<NamedText> labelName{};  // what label and detail are translated from, if named
  std::optional<NamedText> detailName{};

  // The label (or detail) and its name together.
  void SetLabel(TextArg text);
  void SetDetail(NamedText text);
  friend bool operator==(const ChartBar&, const ChartBar&) = default;
};

struct ChartData {
  std::string title;  // "每月渔获"
  std::string unit;   // what the heights count ("条", "KG"), beside the scale
  std::vector<ChartBar> bars;
  bool histogram = false;  // the bars touch (a spread over ranges) instead of standing apart
  std::string emptyText;   // shown instead of bars when there are none or all are 0
  std::optional<NamedText> titleName{};  // what title, unit and emptyText are translated from
  std::optional<NamedText> unitName{};
  std::optional<NamedText> emptyName{};

  // The text and its name together.
  void SetTitle(NamedText text);
  void SetUnit(NamedText text);
  void SetEmptyText(NamedText text);
  [[nodiscard]] bool Empty() const noexcept;
  friend bool operator==(const ChartData&, const ChartData&) = default;
};

// The figures of every bar, one a line: its detail, or "label：valueText" without one; the empty
// text when there are no bars (or only zeros). The title is not repeated. TableName is the same
// text named, line by line, for a view to translate (its Chinese() is TableText).
[[nodiscard]] std::string TableText(const ChartData& data);
[[nodiscard]] NamedText TableName(const ChartData& data);
// A text and the name it carries (or none) as one argument of a named text.
[[nodiscard]] TextArg ArgOf(const std::string& text, const std::optional<NamedText>& name);

class Chart final : public Widget {
 public:
  explicit Chart(SceneObject& owner) : Widget(owner) {}
  [[nodiscard]] const ChartData& Data() const noexcept { return data_; }
  void SetData(ChartData data);
  // Grows with every change of the data (a view redraws when it differs from what it drew).
  [[nodiscard]] std::uint64_t Revision() const noexcept { return revision_; }

 private:
  ChartData data_;
  std::uint64_t revision_ = 0;
};

class ChartFile {
 public:
  enum class Format { kPng, kSvg };
  struct Request {
    Format format = Format::kPng;
    int width = 720;  // pixels (an SVG's size in its own units)
    int height = 480;
  };
  // The file's bytes; throws when the chart cannot be drawn.
  using Hook = std::function<std::string(const ChartData&, const Request&)>;

  static void Set(Hook hook);
  [[nodiscard]] static bool Installed();
  [[nodiscard]] static std::string Render(const ChartData& data, const Request& request);
};

}  // namespace creel::host
