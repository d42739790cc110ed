/*
 * Runs the entry form for one catch, adding or editing, and writes the result to the log file. The
 * optional editing_ decides the mode: BeginEdit fills it, a saved, cancelled or disabled edit
 * empties it, and ShowMode must follow so the labels agree. Saving gathers the fields through
 * Entered, writes the log, then updates the name suggestions in memory and calls the owner back.
 * Those suggestions come from a background read of the log, whose outcome Poll delivers. Follow
 * keeps the suggestions and the weight hint in step with the typing.
 */
#include "screens/catch_form.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "host/console_log.h"
#include "host/platform.h"
#include "host/text.h"
#include "logbook/catch_edit.h"
#include "logbook/catch_trash.h"
#include "logbook/personal_records.h"
#include "screens/required.h"
#include "screens/short_date.h"

namespace creel {
namespace {
using screens_detail::Required;

constexpr const char* kAddHeading = host::Tr("记录一条渔获");
constexpr const char* kEditHeading = host::Tr("修改这条渔获");
constexpr const char* kAddSave = host::Tr("保存");
constexpr const char* kEditSave = host::Tr("保存修改");

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The hint only informs and blocks no save; blank text gives none.
std::string WeightHintFor(const std::string& weight) {
  if (weight.find_first_not_of(" \t") == std::string::npos) return {};
  const std::optional<double> value = logbook::ReadWeight(weight);
  if (!value) return host::Tr("这不像一个重量（例如 1.5）。仍会原样保存。");
  if (*value < 0) return host::Tr("重量不能是负数。仍会原样保存。");
  return {};
}

std::string ConflictText(const logbook::CatchConflict& conflict) {
  return conflict.kind() == logbook::CatchConflict::Kind::kGone
             ? host::Tr("没有保存：这条渔获已在别处删除")
             : host::Tr("没有保存：这条渔获已在别处改过");
}
}  // namespace

host::CalendarDay LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0, so 3 January 2027 arrives as 127, 0, 3.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Matches numbers to fields by position and ignores the separators until the final comparison.
// With the pattern yyyy/M/d, "2027/1/3" gives the order y, M, d and the numbers 2027, 1, 3;
// formatting that day must then give back the same text. Anything else yields nullopt, which
// BeginEdit replaces by today.
std::optional<host::CalendarDay> ReadShortDate(const std::string& text) {
  const std::string locale = ProcessLocaleName();
  const std::string pattern = ShortDatePattern(locale);
  // The order of year, month and day in the pattern, then the numbers in the text in that order.
  std::array<char, 3> order{};
  std::size_t fields = 0;
  for (const char c : pattern) {
    // Only the first sight of a letter counts, so yyyy adds a single entry; the search covers just
    // the filled part of order.
    if ((c == 'y' || c == 'M' || c == 'd') &&
        std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(fields), c) ==
            order.begin() + static_cast<std::ptrdiff_t>(fields)) {
      if (fields == order.size()) return std::nullopt;
      order[fields++] = c;
    }
  }
  if (fields != 3) return std::nullopt;
  std::vector<int> numbers;
  for (std::size_t at = 0; at < text.size();) {
    if (!IsDigit(text[at])) {
      ++at;
      continue;
    }
    int value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at, ++digits) {
      // A sixth digit ends the reading, so value stays at or below 99999 and cannot overflow int.
      if (digits >= 5) return std::nullopt;
      value = value * 10 + (text[at] - '0');
    }
    numbers.push_back(value);
    if (numbers.size() > 3) return std::nullopt;
  }
  if (numbers.size() != 3) return std::nullopt;
  host::CalendarDay day{};
  for (std::size_t i = 0; i < 3; ++i) {
    (order[i] == 'y' ? day.year : order[i] == 'M' ? day.month : day.day) = numbers[i];
  }
  const std::chrono::year_month_day calendar{std::chrono::year{day.year},
                                             std::chrono::month{static_cast<unsigned>(day.month)},
                                             std::chrono::day{static_cast<unsigned>(day.day)}};
  if (day.month < 1 || day.month > 12 || day.day < 1 || !calendar.ok()) return std::nullopt;
  // Only a text that the culture writes for that very day counts (no two-digit years, no
  // 31 February).
  if (FormatShortDate(locale, day.year, day.month, day.day) != text) return std::nullopt;
  return day;
}

// Only refusals of the note are worded here; a refusal of another field falls through to
// SaveFailure.
host::NamedText FormFailure(const std::exception& failure) {
  using logbook::CatchTextRefused;
  if (const auto* refused = dynamic_cast<const CatchTextRefused*>(&failure)) {
    if (refused->field() == CatchTextRefused::Field::kNote) {
      return host::Named(refused->reason() == CatchTextRefused::Reason::kTooLong
                             ? host::Tr("保存失败：备注最多 1000 个字")
                             : host::Tr("保存失败：备注不能分成几行，请写在一行里"));
    }
  }
  if (dynamic_cast<const logbook::NumbersExhausted*>(&failure) != nullptr) {
    return SaveFailure(RecordNumbersUsedUp("no record number left"));
  }
  return SaveFailure(failure);
}

std::string FormFailureText(const std::exception& failure) {
  return FormFailure(failure).Chinese();
}

host::NamedText KeepingFailure(const char* what, const std::exception& failure) {
  std::string reason;
  if (const auto* conflict = dynamic_cast<const logbook::CatchConflict*>(&failure)) {
    reason = conflict->kind() == logbook::CatchConflict::Kind::kGone
                 ? host::Tr("这条渔获已在别处删除")
                 : host::Tr("这条渔获已在别处改过");
  } else if (dynamic_cast<const logbook::NotInTrash*>(&failure) != nullptr) {
    reason = host::Tr("回收站里已经没有这条渔获");
  } else if (dynamic_cast<const logbook::TrashEntryDamaged*>(&failure) != nullptr) {
    reason = host::Tr("回收站里的这条记录已损坏");
  } else {
    reason = SaveFailureReason(failure);
  }
  return host::TrArgs("%1：%2", {host::Named(what), host::Named(std::move(reason))});
}

std::string KeepingFailureText(std::string_view what, const std::exception& failure) {
  return KeepingFailure(std::string(what).c_str(), failure).Chinese();
}

void CatchForm::WhenCreated() {
  path = host::Paths::PersistentData() + "/Save";
  // No save without a name: the buttons say so before a click (clickSrue refuses it silently).
  const auto named = [this] {
    return add != nullptr && add->nameField != nullptr && !add->nameField->Text().empty();
  };
  Required(saveButton, "CatchForm.saveButton").SetEnabledWhen(named);
  Required(saveNextButton, "CatchForm.saveNextButton").SetEnabledWhen(named);
}

void CatchForm::WhenEnabled() {
  const host::CalendarDay today = LocalToday();
  // During an edit the range reaches at least to the day already in the input, because BeginEdit
  // may have set one later than today.
  host::DateInput& date = Required(dateField, "CatchForm.dateField");
  // The earliest day a person is likely to pick is far back; the latest is today.
  date.SetRange({1900, 1, 1}, std::max(today, editing_ ? date.Day() : today));
  ShowMode();
  // The names in the log as they are now (another window may have added some).
  LoadNames();
  Follow(true);
}

// Rebuilds names_ from the log in the background. One read runs at a time: a request during a read
// sets names_again_, and the handler that ends the read starts another.
void CatchForm::LoadNames() {
  if (names_job_.Running()) {
    names_again_ = true;  // the read under way may miss what changed since it began
    return;
  }
  names_again_ = false;
  const std::string file = LogFile();
  BackgroundJob::Handlers handlers;
  // Each handler asks this first. When a newer read was requested, it starts that read and the
  // handler drops its own outcome. It relies on Running() being false by then; otherwise LoadNames
  // would merely set the flag again.
  const auto over = [this] {
    if (!names_again_) return false;
    LoadNames();
    return true;
  };
  handlers.done = [this, over](std::any& result) {
    if (over()) return;
    names_ = std::move(*std::any_cast<std::shared_ptr<logbook::NameSuggestions>>(result));
    Follow(true);
  };
  handlers.failed = [over](std::exception_ptr failure) {
    if (over()) return;
    // Suggestions are a help, not a need: the form works on without them.
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      host::ConsoleLog::Error(std::string("cannot read the names of the log: ") + error.what());
    }
  };
  handlers.cancelled = [over] { (void)over(); };
  try {
    // The worker gets its own copy of the path and touches no member of the form.
    names_job_.Start(
        [file](JobProgress&) -> std::any {
          return std::make_shared<logbook::NameSuggestions>(logbook::ReadCatchLog(file));
        },
        std::move(handlers));
  } catch (const std::exception& error) {  // no thread could be made
    host::ConsoleLog::Error(std::string("cannot read the names of the log: ") + error.what());
  }
}

// Loops because Poll can run a handler that starts a further read, so one wait may not be enough.
void CatchForm::WaitForNames() {
  while (names_job_.Running()) {
    names_job_.WaitForWork();
    names_job_.Poll();
  }
}

// Drops an unfinished edit but leaves a half-typed new catch alone.
void CatchForm::WhenDisabled() {
  if (!editing_) return;
  // An edit left by another tab: the form is the add form again, empty.
  editing_.reset();
  Required(add, "CatchForm.add").clickInit();
  ResetExtras();
  ShowMode();
}

void CatchForm::EachFrame() {
  names_job_.Poll();
  Follow(false);
}

std::string CatchForm::LogFile() const {
  if (path.empty())
    throw std::logic_error("the save directory is not known before the form is created");
  return path + "/FishRecord.ini";
}

logbook::NewCatch CatchForm::Entered() const {
  AddPanelJob& panel = Required(add, "CatchForm.add");
  const host::CalendarDay day = Required(dateField, "CatchForm.dateField").Day();
  logbook::NewCatch entry;
  entry.name = Required(panel.nameField, "AddPanelJob.nameField").Text();
  entry.weight = Required(panel.weightField, "AddPanelJob.weightField").Text();
  entry.note = Required(noteField, "CatchForm.noteField").Text();
  // An untouched day keeps the stored text even when that text could not be read as a date. If the
  // record says "early May", BeginEdit shows today and remembers it in edit_day_; correcting only
  // the weight then still saves "early May".
  if (editing_ && day == edit_day_) {
    entry.date = editing_->date;  // the stored text, as it was
  } else {
    entry.date = FormatShortDate(ProcessLocaleName(), day.year, day.month, day.day);
  }
  return entry;
}

// Returns nullopt when the name is empty and nothing was written. A failed write is shown on the
// warning line and thrown on, so the callers neither clear the fields nor report a new catch.
std::optional<logbook::Catch> CatchForm::AddEntered() {
  const logbook::NewCatch entry = Entered();
  if (entry.name.empty()) return std::nullopt;
  try {
    logbook::Catch saved = logbook::AddCatch(LogFile(), entry);
    names_.Add(saved.name, saved.number);
    // A read already under way may have passed the log before this catch was written, and its
    // result would replace names_ without it.
    if (names_job_.Running()) names_again_ = true;
    Required(warning, "CatchForm.warning").Owner().SetShown(false);
    return saved;
  } catch (const std::exception& failure) {
    Fail(failure);
    throw;
  }
}

void CatchForm::Save() {
  if (editing_) {
    SaveEdit();
    return;
  }
  const std::optional<logbook::Catch> saved = AddEntered();
  if (!saved) return;
  Required(add, "CatchForm.add").clickClose();
  ResetExtras();
  if (whenAdded) whenAdded(*saved);
}

// Empties the name, weight and note after saving, but leaves the date, so several catches of one
// day need it picked once.
void CatchForm::SaveAndAddAnother() {
  if (editing_) return;
  const std::optional<logbook::Catch> saved = AddEntered();
  if (!saved) return;
  AddPanelJob& panel = Required(add, "CatchForm.add");
  Required(panel.nameField, "AddPanelJob.nameField").SetText("");
  Required(panel.weightField, "AddPanelJob.weightField").SetText("");
  Required(noteField, "CatchForm.noteField").SetText("");
  Required(panel.nameField, "AddPanelJob.nameField").RequestFocus();
  Follow(true);
  if (whenAdded) whenAdded(*saved);
}

// Saves against the record as it was when BeginEdit took it. A conflict keeps the form open with
// the typed values; other failures are shown and thrown on. In both cases editing_ stays set.
void CatchForm::SaveEdit() {
  const logbook::NewCatch now = Entered();
  if (now.name.empty()) return;
  logbook::Catch saved;
  try {
    saved = logbook::EditCatch(LogFile(), *editing_, now);
  } catch (const logbook::CatchConflict& conflict) {
    // Not a fault: the person is told, nothing was written.
    host::TextLabel& line = Required(warning, "CatchForm.warning");
    line.SetText(ConflictText(conflict));
    line.Owner().SetShown(true);
    return;
  } catch (const std::exception& failure) {
    Fail(failure);
    throw;
  }
  names_.Take(editing_->name);
  names_.Add(saved.name, saved.number);
  if (names_job_.Running()) names_again_ = true;
  // Emptied before clickClose: should closing disable the form, WhenDisabled then finds no edit to
  // drop.
  editing_.reset();
  Required(add, "CatchForm.add").clickClose();
  ResetExtras();
  ShowMode();
  if (whenEdited) whenEdited(saved);
}

void CatchForm::Clear() { ResetExtras(); }

void CatchForm::Cancel() {
  std::optional<logbook::Catch> left = std::move(editing_);
  // A moved-from optional still holds a value, so without this reset ShowMode would keep showing
  // edit mode.
  editing_.reset();
  ResetExtras();
  ShowMode();
  if (left && whenEditCancelled) whenEditCancelled(*left);
}

// Fills the fields before it shows the panel, so the record's day is already in the input when the
// form appears.
void CatchForm::BeginEdit(const logbook::Catch& record) {
  AddPanelJob& panel = Required(add, "CatchForm.add");
  editing_ = record;
  Required(panel.nameField, "AddPanelJob.nameField").SetText(record.name);
  Required(panel.weightField, "AddPanelJob.weightField").SetText(record.weight);
  Required(panel.tipsField, "AddPanelJob.tipsField").SetText("");
  Required(noteField, "CatchForm.noteField").SetText(record.note);
  host::DateInput& date = Required(dateField, "CatchForm.dateField");
  const host::CalendarDay today = LocalToday();
  const host::CalendarDay day = ReadShortDate(record.date).value_or(today);
  date.SetRange({1900, 1, 1}, std::max(today, day));
  date.SetDay(day);
  // Read back from the input, so that Entered compares with the day the input really holds, even
  // if it adjusted the one given.
  edit_day_ = date.Day();
  Required(warning, "CatchForm.warning").Owner().SetShown(false);
  ShowMode();
  panel.Owner().SetShown(true);
  Required(panel.nameField, "AddPanelJob.nameField").RequestFocus();
  Follow(true);
}

void CatchForm::Fail(const std::exception& failure) {
  host::TextLabel& line = Required(warning, "CatchForm.warning");
  line.SetText(FormFailure(failure));
  line.Owner().SetShown(true);
}

void CatchForm::ShowMode() {
  const bool editing = editing_.has_value();
  Required(heading, "CatchForm.heading").SetText(editing ? kEditHeading : kAddHeading);
  Required(saveButton, "CatchForm.saveButton").SetCaption(editing ? kEditSave : kAddSave);
  Required(addOnly, "CatchForm.addOnly").SetShown(!editing);
  Required(storedDate, "CatchForm.storedDate")
      .SetText(editing ? host::TrArgs("记录里的日期：%1", {host::CutText(editing_->date, 40)})
                       : host::NamedText{});
}

// Resets only the form's own fields; name and weight belong to the add panel. The range ends at
// today again because an edit may have stretched it.
void CatchForm::ResetExtras() {
  Required(noteField, "CatchForm.noteField").SetText("");
  host::DateInput& date = Required(dateField, "CatchForm.dateField");
  const host::CalendarDay today = LocalToday();
  date.SetRange({1900, 1, 1}, today);
  date.SetDay(today);
  Required(warning, "CatchForm.warning").Owner().SetShown(false);
  Follow(true);
}

// Works only when a text changed since the last call, so running it each frame costs little. Pass
// force when the names may have changed while the text did not.
void CatchForm::Follow(bool force) {
  AddPanelJob& panel = Required(add, "CatchForm.add");
  host::TextInput& name = Required(panel.nameField, "AddPanelJob.nameField");
  const std::string& weight = Required(panel.weightField, "AddPanelJob.weightField").Text();
  if (force || name.Text() != followed_name_) {
    followed_name_ = name.Text();
    std::vector<std::string> offered;
    if (followed_name_.find_first_not_of(" \t") != std::string::npos) {
      // One more than needed is asked for, since the typed name may be among the results and is
      // then removed. With a limit of 5, up to six come back: five remain after the removal, or
      // the sixth is cut off.
      offered = names_.Suggest(followed_name_, logbook::NameSuggestions::kMostShown + 1);
      std::erase(offered, followed_name_);
      if (offered.size() > logbook::NameSuggestions::kMostShown) {
        offered.resize(logbook::NameSuggestions::kMostShown);
      }
    }
    name.SetSuggestions(std::move(offered));
  }
  if (force || weight != followed_weight_) {
    followed_weight_ = weight;
    Required(weightHint, "CatchForm.weightHint").SetText(WeightHintFor(weight));
  }
}

}  // namespace creel
