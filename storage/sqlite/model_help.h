// ModelHelp: the column description attached to one model property: whether the property is
// mapped at all, the column's name and SQL type, whether it is the table's key and whether it
// admits NULL. A plain value; every field may be read and written.
// Threads: a value type; no shared state.
#pragma once

#include <string>
#include <utility>

namespace creel {

class ModelHelp {
 public:
  ModelHelp(bool isCreated, std::string fieldName, std::string type, bool isPrinaryKey,
            bool isCanBeNull)
      : IsCreated(isCreated),
        FieldName(std::move(fieldName)),
        Type(std::move(type)),
        IsPrinaryKey(isPrinaryKey),
        IsCanBeNull(isCanBeNull) {}

  bool IsCreated;         // mapped to a column
  std::string FieldName;  // the column's name
  std::string Type;       // the SQL type, verbatim; exactly "string" also marks the values as text
  bool IsPrinaryKey;      // the key, numbered by the database
  bool IsCanBeNull;       // admits NULL
};

}  // namespace creel
