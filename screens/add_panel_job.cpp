#include "screens/add_panel_job.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "host/platform.h"
#include "host/scene_object.h"
#include "screens/required.h"
#include "screens/short_date.h"
#include "storage/ini/ini_parser.h"

namespace creel {
namespace {
using screens_detail::Required;

constexpr std::string_view kRecordPrefix = "record";

// The number N of a section named "record" + N (decimal digits only), or -1.
long long RecordNumber(std::string_view section) {
  if (section.size() <= kRecordPrefix.size() || section.substr(0, kRecordPrefix.size()) != kRecordPrefix) {
    return -1;
  }
  long long number = 0;
  for (const char c : section.substr(kRecordPrefix.size())) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
    if (number > std::numeric_limits<std::int32_t>::max()) return number;  // too large; stop here
  }
  return number;
}
}  // namespace

void AddPanelJob::WhenCreated() { path = host::Paths::PersistentData() + "/Save"; }

void AddPanelJob::clickSrue() {
  const std::string name = Required(nameField, "AddPanelJob.nameField").Text();
  if (name.empty()) return;
  if (path.empty()) throw std::logic_error("the save directory is not known before the panel is created");

  INIParser ini;
  ini.Open(path + "/FishRecord.ini");
  // The next number lies past both the counter and every record already in the file, so that a
  // missing or damaged counter can never make a save overwrite an earlier catch.
  long long last = ini.ReadValue("rawdata", "count", std::int32_t{0});
  for (const std::string& section : ini.SectionNames()) last = std::max(last, RecordNumber(section));
  if (last >= std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error("the catch log has no free record number left");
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
