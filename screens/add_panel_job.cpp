#include "screens/add_panel_job.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/platform.h"
#include "host/scene_object.h"
#include "logbook/catch_log.h"
#include "screens/required.h"
#include "screens/short_date.h"
#include "storage/ini/ini_parser.h"

namespace creel {
namespace {
using screens_detail::Required;

constexpr std::string_view kRecordPrefix = "record";

// A short, plain reason for a failure of the file store.
std::string FileFailureReason(const std::system_error& failure) {
  const std::error_code code = failure.code();
  if (code == std::errc::device_or_resource_busy) return host::Tr("另一个程序正在使用渔获记录文件");
  if (code == std::errc::is_a_directory || code == std::errc::invalid_argument) {
    return host::Tr("渔获记录文件不是普通文件");
  }
  if (code == std::errc::not_a_directory || code == std::errc::no_such_file_or_directory) {
    return host::Tr("找不到保存文件夹");
  }
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
      code == std::errc::read_only_file_system) {
    return host::Tr("没有写入权限");
  }
  if (code == std::errc::no_space_on_device) return host::Tr("存储空间不足");
  if (code == std::errc::file_too_large) return host::Tr("渔获记录文件太大");
  return host::Tr("无法读写渔获记录文件");
}
}  // namespace

std::string SaveFailureReason(const std::exception& failure) {
  if (dynamic_cast<const IniFileBusy*>(&failure) != nullptr) {
    return host::Tr("另一个程序正在使用渔获记录，请稍后再试");
  }
  if (const auto* file = dynamic_cast<const std::system_error*>(&failure)) {
    return FileFailureReason(*file);
  }
  if (dynamic_cast<const RecordNumbersUsedUp*>(&failure) != nullptr)
    return host::Tr("记录编号已用完");
  if (dynamic_cast<const std::invalid_argument*>(&failure) != nullptr) {
    return host::Tr("鱼名或重量里有不能保存的字符");
  }
  return host::Tr("无法写入渔获记录");
}

host::NamedText SaveFailure(const std::exception& failure) {
  // Another process has the log: nothing is wrong, the same save may simply be tried again.
  if (dynamic_cast<const IniFileBusy*>(&failure) != nullptr) {
    return host::Named(SaveFailureReason(failure));
  }
  return host::TrArgs("保存失败：%1", {host::Named(SaveFailureReason(failure))});
}

std::string SaveFailureText(const std::exception& failure) {
  return SaveFailure(failure).Chinese();
}

void AddPanelJob::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void AddPanelJob::clickSrue() {
  const std::string name = Required(nameField, "AddPanelJob.nameField").Text();
  if (name.empty()) return;
  if (path.empty())
    throw std::logic_error("the save directory is not known before the panel is created");

  INIParser ini;
  ini.Open(path + "/FishRecord.ini");
  // The next number lies past both the counter and every record already in the file, so that a
  // missing or damaged counter can never make a save overwrite an earlier catch. A section whose
  // number is past the counter's range can never be listed: it does not use up the numbers.
  const std::int64_t last = logbook::HighestRecordNumber(ini);
  if (last >= std::numeric_limits<std::int32_t>::max()) {
    throw RecordNumbersUsedUp("the catch log has no free record number left");
  }
  const auto number = static_cast<std::int32_t>(last + 1);
  const std::string section = std::string(kRecordPrefix) + std::to_string(number);

  ini.WriteValue(section, "Name", name);
  ini.WriteValue(section, "Date", ShortDateToday());
  ini.WriteValue(section, "Weight", Required(weightField, "AddPanelJob.weightField").Text());
  ini.WriteValue("rawdata", "count", number);
  ini.Close();
  clickClose();
}

void AddPanelJob::clickInit() {
  Required(nameField, "AddPanelJob.nameField").SetText("");
  Required(weightField, "AddPanelJob.weightField").SetText("");
  Required(tipsField, "AddPanelJob.tipsField").SetText("");
}

void AddPanelJob::clickClose() {
  clickInit();
  Owner().SetShown(false);
}

}  // namespace creel
