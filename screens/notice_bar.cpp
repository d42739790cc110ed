/*
 * Holds one notice at a time: Show fills the label, stores the undo action and starts a timer
 * carrying that notice's number, while Undo and Dismiss both empty the stored action.
 */
#include "screens/notice_bar.h"

#include <exception>
#include <utility>

#include "diagnostics/loom.h"
#include "host/scene_object.h"
#include "screens/catch_form.h"
#include "screens/required.h"

namespace creel {
namespace {
using screens_detail::Required;
}  // namespace

void NoticeBar::Show(std::string message, std::function<void()> undo) {
  Show(host::Named(std::move(message)), std::move(undo));
}

void NoticeBar::Show(host::NamedText message, std::function<void()> undo) {
  Required(text, "NoticeBar.text").SetText(std::move(message));
  // Tested before the next line moves the action away.
  Required(undoButton, "NoticeBar.undoButton").Owner().SetShown(static_cast<bool>(undo));
  undo_ = std::move(undo);
  Owner().SetShown(true);
  const std::uint64_t notice = ++shown_;
  // The bar and its component live as long as the scene, and the dispatcher's items with it.
  Loom::QueueOnMainThread(
      [this, notice](const std::any&) {
        // After a second Show, shown_ is 2, so the first timer, holding 1, does nothing.
        if (shown_ == notice) Dismiss();
      },
      {}, kShownSeconds);
}

void NoticeBar::Undo() {
  // Taken out before Dismiss clears undo_; hiding first also keeps any notice shown by the action
  // itself on screen.
  std::function<void()> undo = std::move(undo_);
  undo_ = nullptr;
  Dismiss();
  if (!undo) return;
  try {
    undo();
  } catch (const std::exception& failure) {
    Show(KeepingFailure(host::Tr("撤销失败"), failure), nullptr);
    throw;
  }
}

void NoticeBar::Dismiss() {
  undo_ = nullptr;
  Owner().SetShown(false);
}

}  // namespace creel
