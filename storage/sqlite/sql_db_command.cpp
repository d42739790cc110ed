/*
 * Turns column descriptions into SQL text and runs it through the one command object, sqlComm. The
 * templates in the header collect the columns in mapping order. The Run functions here write the
 * matching statement and add the values in the order the placeholders are numbered. Because
 * sqlComm is reused, each Run function clears the old parameters before adding its own; a leftover
 * one would fail the parameter count check made when the command is prepared. On the way back,
 * ReadValue turns a column into the variant that Property::Set accepts.
 */
#include "storage/sqlite/sql_db_command.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace creel {
namespace {

// The text of a number for a column whose type marks its values as text.
std::string NumberText(const PropertyValue& value) {
  // Expects a number: BindValue calls this only after ruling out the text alternative, since
  // std::get<double> below throws on text.
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  char buffer[32];
  // General format with 15 digits drops trailing zeros, so 2.50 gives "2.5" and 1e20 gives
  // "1e+20".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                    RoundTo15SignificantDigits(std::get<double>(value)),
                                    std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

// Adds the column's value as the next parameter: text when its type is exactly "string" (an
// absent text is the empty text), else its number.
void BindValue(sqlite::Command& command, const ModelHelp& help, PropertyValue& value) {
  // Null here means the value holds a number; the branches below rely on that.
  auto* text = std::get_if<std::optional<std::string>>(&value);
  if (help.Type == "string") {
    if (text != nullptr) {
      command.AddText(text->has_value() ? std::move(**text) : std::string());
    } else {
      command.AddText(NumberText(value));
    }
  } else if (const auto* real = std::get_if<double>(&value)) {
    command.AddDouble(RoundTo15SignificantDigits(*real));
  } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    command.AddInt64(*integer);
  } else {
    // Neither number alternative matched, so text is not null here.
    command.AddText(text->has_value() ? std::move(**text) : std::string());
  }
}

}  // namespace

// Prints 15 significant digits and parses them back: 0.30000000000000004 prints as
// 3.00000000000000e-01 and returns as 0.3.
double RoundTo15SignificantDigits(double v) noexcept {
  if (!std::isfinite(v) || v == 0.0) return v;
  char buffer[40];
  const auto printed =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 14);
  // Keeps v if the parse fails: the largest double rounds up to 1.79769313486232e+308, which is
  // out of range, and from_chars then leaves this value untouched.
  double rounded = v;
  std::from_chars(buffer, printed.ptr, rounded);
  return rounded;
}

// The base is constructed first, so sqlConn exists when sqlComm binds to it.
SqlDbCommand::SqlDbCommand(const std::string& dbPath) : SqliteConnect(dbPath), sqlComm(sqlConn) {}

int SqlDbCommand::CreateTable() {
  return RunStatement("create table tablename(id int ,name string)");
}

int SqlDbCommand::RunStatement(std::string text) {
  sqlComm.ClearParameters();
  sqlComm.SetCommandText(std::move(text));
  return sqlComm.ExecuteNonQuery();
}

// For CharacterData the columns come out as Name, Weight, Date and Id, with Id declared "Id
// INTEGER  PRIMARY KEY AUTOINCREMENT  null". There is no "if not exists", so SQLite reports an
// error when the table is already there.
int SqlDbCommand::RunCreateTable(std::string_view typeName,
                                 const std::vector<const ModelHelp*>& columns) {
  std::string sql = "create table ";
  sql.append(typeName);
  sql.append(" (");
  for (const ModelHelp* help : columns) {
    if (!help->IsCreated) continue;
    sql.append(help->FieldName).append(" ").append(help->Type).append(" ");
    if (help->IsPrinaryKey) sql.append(" PRIMARY KEY AUTOINCREMENT ");
    sql.append(help->IsCanBeNull ? " null " : " not null ");
    sql.push_back(',');
  }
  sql.pop_back();  // the comma after the last column
  sql.push_back(')');
  return RunStatement(std::move(sql));
}

// Builds the column list and the value list side by side and joins them at the end. CharacterData
// gives "INSERT INTO CharacterData (Name,Weight,Date,Id) VALUES (?1,?2,?3,NULL)".
int SqlDbCommand::RunInsert(std::string_view typeName, std::vector<Column> columns) {
  sqlComm.ClearParameters();
  std::string sql = "INSERT INTO ";
  sql.append(typeName).append(" (");
  std::string values = ") VALUES (";
  int next = 1;
  bool first = true;
  for (Column& column : columns) {
    if (!first) {
      sql.push_back(',');
      values.push_back(',');
    }
    first = false;
    sql.append(column.help->FieldName);
    if (column.help->Type != "string" && column.help->IsPrinaryKey) {
      values.append("NULL");  // the database numbers the row
    } else {
      // The number advances only for bound columns, so ?n stays in step with the nth parameter
      // added.
      values.append("?").append(std::to_string(next++));
      BindValue(sqlComm, *column.help, column.value);
    }
  }
  sql.append(values).push_back(')');
  sqlComm.SetCommandText(std::move(sql));
  return sqlComm.ExecuteNonQuery();
}

int SqlDbCommand::RunUpdate(std::string_view typeName, std::vector<Column> columns,
                            std::int64_t id) {
  sqlComm.ClearParameters();
  std::string sql = "UPDATE ";
  sql.append(typeName).append(" SET ");
  int next = 1;
  for (Column& column : columns) {
    // Every column takes a number here, so next > 1 means one has already been written.
    if (next > 1) sql.push_back(',');
    sql.append(column.help->FieldName).append(" = ?").append(std::to_string(next++));
    BindValue(sqlComm, *column.help, column.value);
  }
  // The key takes the number after the last column and must be added last: four columns use ?1 to
  // ?4 and the key is ?5.
  sql.append(" WHERE Id = ?").append(std::to_string(next));
  sqlComm.AddInt64(id);
  sqlComm.SetCommandText(std::move(sql));
  return sqlComm.ExecuteNonQuery();
}

bool SqlDbCommand::Contains(const std::vector<std::string>& names,
                            const std::string& name) noexcept {
  for (const std::string& candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

PropertyValue SqlDbCommand::ReadValue(const sqlite::DataReader& reader, const std::string& column,
                                      PropertyKind kind) {
  // The alternative built must match the property's kind, because Property::Set rejects a value
  // with another index.
  switch (kind) {
    case PropertyKind::Text:
      return PropertyValue(std::in_place_type<std::optional<std::string>>,
                           reader.GetString(column));
    case PropertyKind::Double:
      return PropertyValue(std::in_place_type<double>, reader.GetDouble(column));
    case PropertyKind::Int64:
      break;
  }
  return PropertyValue(std::in_place_type<std::int64_t>, reader.GetInt64(column));
}

// Called from the catch handlers of DataReaderToData, which then returns no record, so the failure
// reaches the caller only as an empty optional.
void SqlDbCommand::ReportConversionFailure(std::string_view typeName, std::string_view message) {
  std::string line = "DataReaderToData()";
  line.append(typeName).append("转换出错,").append(message);
  host::ConsoleLog::Error(line);
}

}  // namespace creel
