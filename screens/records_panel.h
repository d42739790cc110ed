// RecordsPanel: the personal records in the user panel ("我的"). Each time the panel is shown it
// reads "FishRecord.ini" (in one pass, logbook::ReadPersonalRecords, as a BackgroundJob off the
// window's thread; a read that takes a moment says "正在读取渔获记录…") and fills its lines: how
// many catches, the first and the latest (by record number) with their dates, the total weight of
// the catches whose weight reads as a number and how many have none ("未记录重量"), the heaviest
// catch, and the five names caught most often with their counts and heaviest weights (see
// logbook/personal_records.h for the number rule). With no catches one line says so and the other
// lines are hidden; a log that cannot be read says so in one line (and the failure goes to the
// console log).
//
// LogFailureReason: a short reason in plain words for a failure of reading or writing a file
// (locked, not a regular file, too large, no permission, no space, ...), for every line of the
// history, records, export and import that says what went wrong.
//
// Ownership: the fields point into the scene (filled by the screen layout). Each refresh reads
// the file with its own INI store on the job's worker, which also drops the records it read.
// Threads: main thread only (the job's work runs on its worker).
#pragma once

#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "logbook/personal_records.h"
#include "screens/background_job.h"

namespace creel {

[[nodiscard]] std::string LogFailureReason(const std::exception& failure);
// The same for a failure caught as it came (from a job), its own words on the console log after
// `logged` ("cannot read the history: ..."); one that is not an exception reads as the log not
// being readable or writable.
[[nodiscard]] std::string LogFailureReason(std::exception_ptr failure, std::string_view logged);

class RecordsPanel : public host::Component {
 public:
  // The most characters of a stored name or date a line shows.
  static constexpr std::size_t kMaxNameCharacters = 40;

  std::string path;                        // the save directory, set when the component is created
  host::TextLabel* summaryText = nullptr;  // the count, or the empty or failed state
  host::SceneObject* details = nullptr;    // everything below the count; hidden without catches
  host::TextLabel* firstText = nullptr;
  host::TextLabel* latestText = nullptr;
  host::TextLabel* totalText = nullptr;
  host::TextLabel* heaviestText = nullptr;
  std::array<host::TextLabel*, logbook::PersonalRecords::kTopNames>
      topNames{};  // hidden when unused

  // Reads the log again and fills the lines when the read is done. A refresh asked for while one
  // runs starts again once that one is over.
  void Refresh();
  // A read is running.
  [[nodiscard]] bool Busy() const noexcept { return job_.Running(); }
  // For tests and tools: blocks until the running read has ended (shown at the next frame).
  void WaitForJob() { job_.WaitForWork(); }

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void EachFrame() override;

 private:
  void Show(const logbook::PersonalRecords& records);
  void ShowFailure(std::exception_ptr failure);

  BackgroundJob job_;
  bool again_ = false;  // a refresh was asked for while the job ran
};

}  // namespace creel
