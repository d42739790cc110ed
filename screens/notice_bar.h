// NoticeBar: a short notice at the bottom of the screen ("已删除「…」", "已保存「…」") with a
// button that undoes what it tells of. It stays for kShownSeconds on the frame clock (a delayed
// call on the main-thread dispatcher hides it, so that a window that runs frames on demand wakes
// for it), until the undo button is pressed, or until a newer notice takes its place.
//
// Undo runs the action given with the notice once and hides the bar. An action that fails leaves
// the bar showing "撤销失败：" and why (without the button), and the failure goes on to the console
// log.
//
// Ownership: the fields point into the scene; the bar owns the action of the notice shown.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/component.h"
#include "host/widgets.h"

namespace creel {

class NoticeBar : public host::Component {
 public:
  static constexpr float kShownSeconds = 10.0F;

  host::TextLabel* text = nullptr;
  host::Button* undoButton = nullptr;

  // Shows the notice (on the bar's own object) with its undo action; an empty action: no button.
  void Show(std::string message, std::function<void()> undo);
  void Show(host::NamedText message, std::function<void()> undo);
  // Runs the notice's undo action and hides the bar.
  void Undo();
  // Hides the bar and drops the action.
  void Dismiss();

  // How many notices were shown (a newer one makes an older one's timer do nothing).
  [[nodiscard]] std::uint64_t Shown() const noexcept { return shown_; }

 private:
  std::function<void()> undo_;
  std::uint64_t shown_ = 0;
};

}  // namespace creel
