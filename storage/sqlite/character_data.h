// CharacterData: the one model of the catch log's table mapper: a name, a weight and a date,
// with the key Id inherited from BaseData. Mapping order: Name, Weight, Date, then Id.
// Threads: a plain record.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/sqlite/base_data.h"
#include "storage/sqlite/model.h"

namespace creel {

class CharacterData : public BaseData {
 public:
  std::optional<std::string> Name;
  double Weight = 0.0;
  std::optional<std::string> Date;

  static constexpr std::string_view TypeName = "CharacterData";
  using ModelBase = BaseData;
  static std::span<const Property<CharacterData>> Properties() {
    static const Property<CharacterData> properties[] = {
        Field<&CharacterData::Name>("Name", ModelHelp(true, "Name", "string", false, false)),
        Field<&CharacterData::Weight>("Weight", ModelHelp(true, "Weight", "float", false, false)),
        Field<&CharacterData::Date>("Date", ModelHelp(true, "Date", "string", false, false)),
    };
    return properties;
  }
};

}  // namespace creel
