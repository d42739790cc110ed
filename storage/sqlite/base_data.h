// BaseData: the base of every model record; carries the key Id (default 0), the column "Id" that
// the update statement and the lookups by key name.
// Threads: a plain record.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "storage/sqlite/model.h"

namespace creel {

class BaseData {
 public:
  std::int64_t Id = 0;

  static constexpr std::string_view TypeName = "BaseData";
  using ModelBase = void;
  static std::span<const Property<BaseData>> Properties() {
    static const Property<BaseData> properties[] = {
        Field<&BaseData::Id>("Id", ModelHelp(true, "Id", "INTEGER", true, true)),
    };
    return properties;
  }
};

}  // namespace creel
