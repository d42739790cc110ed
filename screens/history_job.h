// HistoryJob: the controller of the history overlay, which shows every catch of the log, newest
// first, a page of kRows rows at a time, with a search by name. Each time the overlay is shown it
// reads "FishRecord.ini" once (a BackgroundJob, off the window's thread; a read that takes a
// moment says "正在读取渔获记录…" on the count line) and empties the search; from then on it works
// in memory. At every frame it compares the search field's text with the query it last applied and,
// when it changed, filters again (a name holds the query; Latin letters without regard to case) and
// goes back to the first page. Only the kRows row slots are widgets, whatever the log holds.
//
// A row shows, like the list tab, the date, the name and the weight with "KG" (a missing key as
// the empty text), each cut to ListJob::kMaxShownCharacters characters. The count line says how
// many records there are or match, or in one line that there are none, that none match, or that
// the log could not be read (the failure also goes to the console log). The pager says
// "第 p / n 页"; the previous and next buttons are hidden where there is no page to go to, and
// the pager with them when nothing matches.
//
// Ownership: the fields point into the scene (filled by the screen layout); the component owns
// the records in memory while its overlay is shown and drops them when it is hidden (a worker
// frees them).
// Threads: main thread only (the read runs on the job's worker).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "logbook/catch_search.h"
#include "screens/background_job.h"

namespace creel {

class HistoryJob : public host::Component {
 public:
  static constexpr std::size_t kRows = 20;

  std::string path;  // the save directory, set when the component is created
  host::TextInput* searchField = nullptr;
  host::TextLabel* countText = nullptr;
  host::SceneObject* rowsPanel = nullptr;  // kRows row slots by index: date, name, weight labels
  host::SceneObject* pager = nullptr;      // holds the page buttons and the page number
  host::SceneObject* previousButton = nullptr;
  host::SceneObject* nextButton = nullptr;
  host::TextLabel* pageText = nullptr;

  void NextPage();
  void PreviousPage();
  // Hides the overlay that carries this component.
  void Close();

  // The record that row slot `slot` shows now, or none.
  [[nodiscard]] std::optional<logbook::Catch> RecordAt(std::size_t slot) const;

  // For tests and tools: what is in memory now.
  [[nodiscard]] std::size_t Matches() const noexcept { return matches_.size(); }
  [[nodiscard]] std::size_t Page() const noexcept { return page_; }
  [[nodiscard]] std::size_t PageCount() const noexcept;
  // The log is being read.
  [[nodiscard]] bool Busy() const noexcept { return job_.Running(); }
  // For tests and tools: blocks until the running read has ended (shown at the next frame).
  void WaitForJob() { job_.WaitForWork(); }

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void WhenDisabled() override;
  void EachFrame() override;

 private:
  // Starts reading the log (again, once a read that runs is over).
  void Load();
  void StartLoad();
  void Loaded(logbook::CatchSearch&& search);
  void LoadFailed(std::exception_ptr failure);
  // Shows the matches of the search field's text from the first page; `narrow`: among the
  // matches shown when the text holds the one before (false after the log is read again).
  void Filter(bool narrow);
  void Show();

  logbook::CatchSearch search_;
  std::vector<std::uint32_t> matches_;
  std::string query_;
  std::size_t page_ = 0;
  bool failed_ = false;
  bool loading_ = false;   // the overlay waits for the read
  bool again_ = false;     // a read was asked for while the job ran
  bool slowLoad_ = false;  // the read has taken long enough to say so
  BackgroundJob job_;
  BackgroundJob dropping_;  // frees the records of a closed history off the window's thread
};

}  // namespace creel
