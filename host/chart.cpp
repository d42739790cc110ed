/*
 * Keeps a chart's texts paired with their translatable names, turns the bars into lines of text
 * and hands drawing to a process-wide hook. The setters write text and name together, but the
 * fields are public, so a name counts only while its Chinese still equals the text. TableText and
 * TableName take the same branches and must change together, or the translated table stops
 * matching the plain one.
 */
#include "host/chart.h"

#include <stdexcept>
#include <utility>

namespace creel::host {
namespace {

ChartFile::Hook& TheHook() {
  static ChartFile::Hook hook;
  return hook;
}

}  // namespace

void ChartBar::SetLabel(TextArg text) {
  label = std::move(text.text);
  if (text.named) {
    labelName = *text.named;
  } else {
    // Without this, a name left from an earlier label would stay beside the new text.
    labelName.reset();
  }
}

void ChartBar::SetDetail(NamedText text) {
  // Read before the move below, which may leave `text` without its contents.
  detail = text.Chinese();
  detailName = std::move(text);
}

void ChartData::SetTitle(NamedText text) {
  title = text.Chinese();
  titleName = std::move(text);
}

void ChartData::SetUnit(NamedText text) {
  unit = text.Chinese();
  unitName = std::move(text);
}

void ChartData::SetEmptyText(NamedText text) {
  emptyText = text.Chinese();
  emptyName = std::move(text);
}

TextArg ArgOf(const std::string& text, const std::optional<NamedText>& name) {
  if (name && name->Chinese() == text) return TextArg(*name);
  return TextArg(text);
}

bool ChartData::Empty() const noexcept {
  for (const ChartBar& bar : bars) {
    // One bar above 0 is enough; negative heights count as nothing to show.
    if (bar.value > 0) return false;
  }
  return true;
}

std::string TableText(const ChartData& data) {
  if (data.Empty()) return data.emptyText;
  std::string text;
  for (const ChartBar& bar : data.bars) {
    if (!text.empty()) text += '\n';
    // Without a detail, label "5月" and figure "12" give "5月：12".
    text += bar.detail.empty() ? bar.label + "：" + bar.valueText : bar.detail;
  }
  return text;
}

NamedText TableName(const ChartData& data) {
  if (data.Empty()) {
    // A fixed text without a name is still translated whole.
    return data.emptyName && data.emptyName->Chinese() == data.emptyText ? *data.emptyName
                                                                         : Named(data.emptyText);
  }
  std::vector<TextArg> lines;
  lines.reserve(data.bars.size());
  for (const ChartBar& bar : data.bars) {
    if (!bar.detail.empty()) {
      lines.push_back(ArgOf(bar.detail, bar.detailName));
    } else {
      // The joining is the catalogue's "%1：%2" (marked where the screens use it).
      lines.emplace_back(
          NamedText{"%1：%2", {ArgOf(bar.label, bar.labelName), bar.valueText}, -1, {}});
    }
  }
  return Lines(std::move(lines));
}

void Chart::SetData(ChartData data) {
  // Equal data leaves the revision alone, so views don't redraw for nothing.
  if (data == data_) return;
  data_ = std::move(data);
  ++revision_;
  SceneRevision::Bump();
}

void ChartFile::Set(Hook hook) { TheHook() = std::move(hook); }

bool ChartFile::Installed() { return static_cast<bool>(TheHook()); }

std::string ChartFile::Render(const ChartData& data, const Request& request) {
  // The copy keeps the running hook alive even if it calls Set.
  const Hook hook = TheHook();
  if (!hook) throw std::logic_error("no chart renderer is installed");
  return hook(data, request);
}

}  // namespace creel::host
