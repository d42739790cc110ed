/*
 * Reads the catch log on a worker and turns the result into the panel's lines. Refresh starts the
 * job, EachFrame polls it, and the job's handlers lead to Show or ShowFailure, or back to Refresh
 * when again_ was set in the meantime. Lines are built twice, once with names and dates cut for
 * the screen and once whole for the label's accessible name. The two LogFailureReason functions
 * turn a failure into the short text shown.
 */
#include "screens/records_panel.h"

#include <any>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "host/console_log.h"
#include "host/platform.h"
#include "host/text.h"
#include "logbook/catch_log.h"
#include "screens/required.h"

namespace creel {
namespace {
using screens_detail::Required;

// A name or date cut for the panel's line (Cut) or whole (Whole), for what a screen reader says.
std::string Cut(const std::string& text) {
  return host::CutText(text, RecordsPanel::kMaxNameCharacters);
}
std::string Whole(const std::string& text) { return text; }
using Shorten = std::string (*)(const std::string&);

// A name as shown: "（没有鱼名）" for none.
host::TextArg NameOf(const std::string& name, Shorten cut) {
  if (name.empty()) return host::TrArgs("（没有鱼名）", {});
  return cut(name);
}

// "鲫鱼，2024/5/1" with the parts that are there.
host::TextArg NameAndDate(const logbook::Catch& record, Shorten cut = Cut) {
  if (record.date.empty()) return NameOf(record.name, cut);
  return host::TrArgs("%1，%2", {NameOf(record.name, cut), cut(record.date)});
}

// The line as shown, and when it was cut, its whole text as the label's accessible name.
void SetLine(host::TextLabel& label, host::NamedText shown, const host::NamedText& whole) {
  // Compared before shown is moved from. When both texts are equal nothing was cut, and an
  // accessible name left by an earlier refresh has to go, or a screen reader would speak the old
  // catch.
  const bool same = shown == whole;
  label.SetText(std::move(shown));
  label.Owner().EditProps([&](host::ViewProps& props) {
    if (same) {
      props.accessible_name.clear();
      props.accessible_named.reset();
    } else {
      props.SetAccessibleName(whole);
    }
  });
}

}  // namespace

// Rethrows to recover the exception's type, logs its own words, then lets the other overload
// choose the text. The pointer must not be null, as std::rethrow_exception requires.
std::string LogFailureReason(std::exception_ptr failure, std::string_view logged) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    host::ConsoleLog::Error(std::string(logged) + ": " + error.what());
    return LogFailureReason(error);
  } catch (...) {
    host::ConsoleLog::Error(std::string(logged) + ": an unknown failure");
    return host::Tr("无法读写渔获记录");
  }
}

std::string LogFailureReason(const std::exception& failure) {
  if (const auto* file = dynamic_cast<const std::system_error*>(&failure)) {
    // Comparing with std::errc goes through the code's category, so a platform's own error number
    // matches when its category maps it to that condition.
    const std::error_code code = file->code();
    if (code == std::errc::device_or_resource_busy) return host::Tr("另一个程序正在使用这个文件");
    if (code == std::errc::is_a_directory || code == std::errc::invalid_argument)
      return host::Tr("这不是普通文件");
    if (code == std::errc::not_a_directory || code == std::errc::no_such_file_or_directory) {
      return host::Tr("找不到这个文件夹");
    }
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
        code == std::errc::read_only_file_system) {
      return host::Tr("没有读写权限");
    }
    if (code == std::errc::no_space_on_device) return host::Tr("存储空间不足");
    if (code == std::errc::file_too_large) return host::Tr("文件太大");
    return host::Tr("无法读写文件");
  }
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return host::Tr("内存不足");
  if (dynamic_cast<const logbook::NumbersExhausted*>(&failure) != nullptr)
    return host::Tr("记录编号不够用了");
  if (dynamic_cast<const std::invalid_argument*>(&failure) != nullptr)
    return host::Tr("有不能保存的字符");
  return host::Tr("无法读写渔获记录");
}

// Has to run before the first Refresh, which throws on an empty path.
void RecordsPanel::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void RecordsPanel::WhenEnabled() { Refresh(); }

void RecordsPanel::EachFrame() { job_.Poll(); }

void RecordsPanel::Refresh() {
  // Both are checked up front because the handlers, Show and ShowFailure later dereference them
  // without a check.
  Required(summaryText, "RecordsPanel.summaryText");
  Required(details, "RecordsPanel.details");
  if (path.empty())
    throw std::logic_error("the save directory is not known before the records are created");
  // A running job is cancelled, not replaced; the handler that ends it starts the new read.
  // However many refreshes arrive meanwhile, again_ makes them one.
  if (job_.Running()) {
    again_ = true;
    job_.Cancel();
    return;
  }
  // Cleared before the start; left set, it would make over begin another read after every read,
  // without end.
  again_ = false;
  const std::string file = path + "/FishRecord.ini";
  // Asked at each way the job can end. True means a newer read took over, so the old result or
  // failure is not shown. It relies on the job no longer running when a handler is called:
  // otherwise Refresh would only set again_ once more.
  const auto over = [this] {
    if (!again_) return false;
    Refresh();
    return true;
  };
  BackgroundJob::Handlers handlers;
  handlers.progress = [this](double) { summaryText->SetText(host::Tr("正在读取渔获记录…")); };
  handlers.done = [this, over](std::any& result) {
    if (over()) return;
    // The type must be exactly what the work below puts into the std::any, const included, or the
    // cast throws.
    Show(*std::any_cast<std::shared_ptr<const logbook::PersonalRecords>>(result));
  };
  handlers.failed = [this, over](std::exception_ptr failure) {
    if (over()) return;
    ShowFailure(failure);
  };
  handlers.cancelled = [over] { (void)over(); };
  try {
    // The work captures only its copy of the file name, so the worker touches no member of the
    // panel.
    job_.Start(
        [file](JobProgress& progress) -> std::any {
          // Cancellation is looked at once, before the read; ReadPersonalRecords gets only the
          // file name and is not interrupted by a later one.
          progress.ThrowIfCancelled();
          return std::make_shared<const logbook::PersonalRecords>(
              logbook::ReadPersonalRecords(file));
        },
        std::move(handlers));
  } catch (const std::exception&) {  // no thread could be made
    ShowFailure(std::current_exception());
  }
}

void RecordsPanel::ShowFailure(std::exception_ptr failure) {
  const std::string reason = LogFailureReason(failure, "cannot read the personal records");
  summaryText->SetText(host::TrArgs("读取渔获记录失败：%1", {host::Named(reason)}));
  details->SetShown(false);
}

void RecordsPanel::Show(const logbook::PersonalRecords& records) {
  host::TextLabel& summary = *summaryText;
  host::SceneObject& more = *details;
  // Returns before first and latest are dereferenced below; with one catch or more, both must be
  // set.
  if (records.catches == 0) {
    summary.SetText(host::Tr("还没有渔获记录。记下第一条之后，这里会显示你的个人纪录。"));
    more.SetShown(false);
    return;
  }
  summary.SetText(host::TrCount("共记录了 %n 条渔获", static_cast<int>(records.catches)));
  more.SetShown(true);
  SetLine(Required(firstText, "RecordsPanel.firstText"),
          host::TrArgs("第一条：%1", {NameAndDate(*records.first)}),
          host::TrArgs("第一条：%1", {NameAndDate(*records.first, Whole)}));
  SetLine(Required(latestText, "RecordsPanel.latestText"),
          host::TrArgs("最近一条：%1", {NameAndDate(*records.latest)}),
          host::TrArgs("最近一条：%1", {NameAndDate(*records.latest, Whole)}));
  host::NamedText total = host::TrCount("总重量：%1KG（%n 条）", static_cast<int>(records.weighed),
                                        {host::Number(logbook::FormatWeight(records.totalWeight))});
  // Joined from two counted texts, since each has its own %n: 3 weighed and 2 unweighed catches
  // end the line with "（3 条），未记录重量：2 条".
  if (records.unweighed > 0) {
    total = host::TrArgs(
        "%1%2", {std::move(total),
                 host::TrCount("，未记录重量：%n 条", static_cast<int>(records.unweighed))});
  }
  Required(totalText, "RecordsPanel.totalText").SetText(std::move(total));
  host::TextLabel& heaviest = Required(heaviestText, "RecordsPanel.heaviestText");
  if (records.heaviest) {
    // The heaviest catch carries its weight as stored text, so it is read and formatted again
    // here; text that does not read as a number would show as 0.
    const auto line = [&records](Shorten cut) {
      const host::TextArg weight = host::Number(
          logbook::FormatWeight(logbook::ReadWeight(records.heaviest->weight).value_or(0)));
      if (records.heaviest->date.empty()) {
        return host::TrArgs("最重的一条：%1，%2KG", {NameOf(records.heaviest->name, cut), weight});
      }
      return host::TrArgs("最重的一条：%1，%2KG，%3", {NameOf(records.heaviest->name, cut), weight,
                                                       cut(records.heaviest->date)});
    };
    SetLine(heaviest, line(Cut), line(Whole));
  } else {
    const host::NamedText none = host::TrArgs("最重的一条：还没有记录重量的渔获", {});
    SetLine(heaviest, none, none);
  }
  // With two names, the first two labels read "1." and "2." and the rest are hidden, keeping their
  // old text. Every label must be set, even those that end up hidden.
  for (std::size_t i = 0; i < topNames.size(); ++i) {
    host::TextLabel& line = Required(topNames[i], "RecordsPanel.topNames");
    line.Owner().SetShown(i < records.topNames.size());
    if (i >= records.topNames.size()) continue;
    const logbook::NameTally& tally = records.topNames[i];
    const auto text = [&tally, i](Shorten cut) {
      const int count = static_cast<int>(tally.count);
      if (tally.heaviest) {
        return host::TrCount("%1. %2：%n 条，最重 %3KG", count,
                             {std::to_string(i + 1), NameOf(tally.name, cut),
                              host::Number(logbook::FormatWeight(*tally.heaviest))});
      }
      return host::TrCount("%1. %2：%n 条，未记录重量", count,
                           {std::to_string(i + 1), NameOf(tally.name, cut)});
    };
    SetLine(line, text(Cut), text(Whole));
  }
}

}  // namespace creel
