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

bool ChartData::Empty() const noexcept {
  for (const ChartBar& bar : bars) {
    if (bar.value > 0) return false;
  }
  return true;
}

std::string TableText(const ChartData& data) {
  if (data.Empty()) return data.emptyText;
  std::string text;
  for (const ChartBar& bar : data.bars) {
    if (!text.empty()) text += '\n';
    text += bar.detail.empty() ? bar.label + "：" + bar.valueText : bar.detail;
  }
  return text;
}

void Chart::SetData(ChartData data) {
  if (data == data_) return;
  data_ = std::move(data);
  ++revision_;
  SceneRevision::Bump();
}

void ChartFile::Set(Hook hook) { TheHook() = std::move(hook); }

bool ChartFile::Installed() { return static_cast<bool>(TheHook()); }

std::string ChartFile::Render(const ChartData& data, const Request& request) {
  const Hook hook = TheHook();
  if (!hook) throw std::logic_error("no chart renderer is installed");
  return hook(data, request);
}

}  // namespace creel::host
