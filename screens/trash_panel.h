// TrashPanel: "最近删除" on the user panel: the removed catches, newest removal first, each with a
// button that puts it back into the log under its own number, and a button that empties the
// trash after asking. It reads the trash each time its card is shown and after each change it
// makes, off the window's thread (a BackgroundJob: a trash of many entries never holds the window;
// meanwhile the summary says "正在读取回收站…"). At most kRows entries are shown (the newest); the
// summary line says how many there are.
//
// A restore or emptying that fails says "恢复失败：" / "清空失败：" and why on the card; the
// failure goes on to the console log. After a restore, whenRestored is told the record (the screen
// shows the list again).
//
// Ownership: the fields point into the scene (filled by the screen layout); the panel owns the
// entries it shows. Threads: main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "logbook/catch_trash.h"
#include "screens/background_job.h"

namespace creel {

// A time of removal as the trash list shows it: "yyyy-MM-dd HH:mm".
[[nodiscard]] std::string RemovalTimeText(LocalDateTime when);

class TrashPanel : public host::Component {
 public:
  static constexpr std::size_t kRows = 20;

  std::string path;  // the save directory, set when the component is created
  host::TextLabel* summaryText = nullptr;
  host::TextLabel* statusText = nullptr;  // the last failure, hidden otherwise
  // Row slots by index, each hidden while it holds no entry.
  std::array<host::SceneObject*, kRows> rows{};
  std::array<host::TextLabel*, kRows> rowNames{};
  std::array<host::TextLabel*, kRows> rowDetails{};
  host::SceneObject* emptyButton = nullptr;  // hidden while the trash is empty
  host::SceneObject* confirmCard = nullptr;  // asks before emptying
  host::TextLabel* confirmText = nullptr;

  std::function<void(const logbook::Catch&)> whenRestored;

  // Reads the trash again and shows it once read.
  void Refresh();
  // For tests and tools: waits until the trash has been read and shown; whether a read is under
  // way.
  void WaitForRead();
  [[nodiscard]] bool Busy() const noexcept { return job_.Running(); }
  // Puts the entry of row slot `row` back into the log.
  void Restore(std::size_t row);
  void AskEmpty();
  void ConfirmEmpty();
  void CancelEmpty();

  // For tests and tools: what is shown now.
  [[nodiscard]] const std::vector<logbook::TrashEntry>& Entries() const noexcept { return shown_; }

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void WhenDisabled() override;
  void EachFrame() override;

 private:
  struct Read {
    std::vector<logbook::TrashEntry> newest;  // at most kRows
    std::size_t total = 0;
  };
  [[nodiscard]] std::string LogFile() const;
  void Say(const std::exception& failure, const char* what);
  void Show(Read read);
  void ReadFailed(std::exception_ptr failure);

  std::vector<logbook::TrashEntry> shown_;
  std::size_t total_ = 0;
  BackgroundJob job_;
  bool again_ = false;  // read again once the current read is over
};

}  // namespace creel
