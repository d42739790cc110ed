// SqlDbCommand: the table mapper. Extends SqliteConnect (which owns the open connection) with one
// command object on that connection and the statements that map model records to the rows of a
// table named after the model type: create and drop the table, insert a record, update it by its
// key, delete and select one row by key. Model types describe themselves (storage/sqlite/model.h).
//
// Values always reach SQLite as bound parameters; only our own names (type, columns, SQL types)
// and the decimal key of DeleteById/SelectById stand in the statement text. Floating-point values
// are stored rounded to 15 significant digits. Failures that SQLite reports reach the caller as
// sqlite::SqliteError with SQLite's message; an absent record for Insert/Update gives an error
// line and -1; a row that cannot be turned into a record gives an error line and no record.
//
// Ownership: owns `sqlComm`, which refers to the inherited `sqlConn`. Every operation replaces the
// command's statement, runs it and leaves no result open. Not copyable.
// Threads: one caller at a time (the main thread in the app).
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/console_log.h"
#include "storage/sqlite/base_data.h"
#include "storage/sqlite/model.h"
#include "storage/sqlite/sqlite_access.h"
#include "storage/sqlite/sqlite_connect.h"

namespace creel {

// v rounded to 15 significant decimal digits (non-finite values unchanged).
[[nodiscard]] double RoundTo15SignificantDigits(double v) noexcept;

class SqlDbCommand : public SqliteConnect {
 public:
  explicit SqlDbCommand(const std::string& dbPath);

  // "create table tablename(id int ,name string)".
  int CreateTable();
  // The table definition built from T's column descriptions.
  template <ModelType T>
  int CreateTable() {
    std::vector<const ModelHelp*> columns;
    ForEachProperty<T>([&](const auto& property) { columns.push_back(&property.Help()); });
    return RunCreateTable(T::TypeName, columns);
  }

  template <ModelType T>
  int DeleteTable() {
    return RunStatement("drop table " + std::string(T::TypeName));
  }

  // -1 (and an error line) when t is absent. The key the database assigns is not read back.
  template <ModelType T>
  int Insert(const T* t) {
    if (t == nullptr) {
      host::ConsoleLog::Error("Insert()参数错误！");
      return -1;
    }
    return RunInsert(T::TypeName, Columns<T>(*t));
  }
  template <ModelType T>
  int Insert(const T& t) {
    return Insert<T>(&t);
  }

  // Sets every mapped column (Id included) of the rows whose Id is t's. -1 when t is absent.
  template <ModelType T>
  requires std::derived_from<T, BaseData>
  int Update(const T* t) {
    if (t == nullptr) {
      host::ConsoleLog::Error("Update()参数错误");
      return -1;
    }
    return RunUpdate(T::TypeName, Columns<T>(*t), static_cast<const BaseData&>(*t).Id);
  }
  template <ModelType T>
  requires std::derived_from<T, BaseData>
  int Update(const T& t) { return Update<T>(&t); }

  template <ModelType T>
  int DeleteById(std::int32_t id) {
    return RunStatement("DELETE FROM " + std::string(T::TypeName) +
                        " where Id = " + std::to_string(id));
  }

  // The record made from the first row whose Id is id, or none (no such row, or a row that
  // could not be turned into a record).
  template <ModelType T>
  std::optional<T> SelectById(std::int32_t id) {
    sqlComm.ClearParameters();
    sqlComm.SetCommandText("SELECT * FROM " + std::string(T::TypeName) +
                           " where Id = " + std::to_string(id));
    sqlite::DataReader reader = sqlComm.ExecuteReader();
    if (!reader.Read()) return std::nullopt;
    return DataReaderToData<T>(reader);
  }  // the reader is released here, whatever the outcome

  sqlite::Command sqlComm;

 private:
  struct Column {
    const ModelHelp* help;
    PropertyValue value;
  };

  template <ModelType T>
  static std::vector<Column> Columns(const T& record) {
    std::vector<Column> columns;
    ForEachProperty<T>([&](const auto& property) {
      if (property.Help().IsCreated)
        columns.push_back(Column{&property.Help(), property.Get(record)});
    });
    return columns;
  }

  template <ModelType T>
  std::optional<T> DataReaderToData(const sqlite::DataReader& reader) {
    try {
      std::vector<std::string> names;
      const int count = reader.FieldCount();
      names.reserve(static_cast<std::size_t>(count));
      for (int k = 0; k < count; ++k) names.push_back(reader.GetName(k));
      T record = CreateRecord<T>();
      ForEachProperty<T>([&](const auto& property) {
        if (!property.CanWrite()) return;
        const ModelHelp& help = property.Help();
        if (!help.IsCreated || !Contains(names, help.FieldName)) return;
        host::ConsoleLog::Info("1111111111" + help.FieldName);
        property.Set(record, ReadValue(reader, help.FieldName, property.Kind()));
      });
      return record;
    } catch (const std::exception& e) {
      ReportConversionFailure(T::TypeName, e.what());
    } catch (...) {
      ReportConversionFailure(T::TypeName, "unknown failure");
    }
    return std::nullopt;
  }

  static bool Contains(const std::vector<std::string>& names, const std::string& name) noexcept;
  static PropertyValue ReadValue(const sqlite::DataReader& reader, const std::string& column,
                                 PropertyKind kind);
  static void ReportConversionFailure(std::string_view typeName, std::string_view message);

  int RunStatement(std::string text);
  int RunCreateTable(std::string_view typeName, const std::vector<const ModelHelp*>& columns);
  int RunInsert(std::string_view typeName, std::vector<Column> columns);
  int RunUpdate(std::string_view typeName, std::vector<Column> columns, std::int64_t id);
};

}  // namespace creel
