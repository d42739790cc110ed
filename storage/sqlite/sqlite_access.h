// The SQLite access layer: a small set of RAII types over the SQLite 3 C API that the database
// connection holder and the table mapper are written against.
//
//   ConnectionText  builds and parses connection texts ("data source=PATH"): key=value pairs
//                   separated by ";", values optionally quoted with ' or " (a doubled quote
//                   inside a quoted value stands for itself), keys compared without case.
//   Connection      one database connection, made from a connection text and opened on demand:
//                   read-write, created when missing, UTF-8, journal mode DELETE, synchronous
//                   NORMAL. Owns its sqlite3 handle; Close() releases it.
//   Command         one statement text on a connection, replaceable, with positional parameters
//                   (text, double, 64-bit integer, NULL) bound when it runs. Holds a non-owning
//                   reference to its connection, which must outlive it.
//   DataReader      the forward-only result of Command::ExecuteReader. Owns its prepared
//                   statement and finalizes it in Close() or its destructor.
//
// Every failure throws SqliteError (a std::runtime_error) carrying SQLite's own message.
// Threads: a connection, its commands and readers belong to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace creel::sqlite {

class SqliteError : public std::runtime_error {
 public:
  // code: SQLite's (extended) result code, or 0 for a failure of this layer.
  SqliteError(const std::string& message, int code = 0)
      : std::runtime_error(message), code_(code) {}
  [[nodiscard]] int Code() const noexcept { return code_; }

 private:
  int code_;
};

// Connection texts.
namespace ConnectionText {
// "data source=PATH", the path quoted when it needs it (empty, ";", "=", quotes, blanks at
// either end).
[[nodiscard]] std::string Build(std::string_view dataSource);
// The value of "data source" (the last one when it is given twice). Throws SqliteError for a
// malformed text (a setting without "=", an unterminated quote, text after a closing quote), an
// unknown setting, or a text without "data source".
[[nodiscard]] std::string ParseDataSource(std::string_view text);
}  // namespace ConnectionText

class Connection {
 public:
  Connection() = default;  // no text: Open() fails
  explicit Connection(std::string connectionText);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] const std::string& ConnectionString() const noexcept { return text_; }
  // Parses the text and opens the database file. Throws SqliteError (the connection then stays
  // closed). Opening an open connection fails.
  void Open();
  // Closes and releases the handle; a closed connection may be closed again.
  void Close() noexcept;
  [[nodiscard]] bool IsOpen() const noexcept { return db_ != nullptr; }
  // The open handle; throws SqliteError when the connection is not open.
  [[nodiscard]] sqlite3* Handle() const;
  // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
  [[nodiscard]] int Changes() const;

 private:
  std::string text_;
  sqlite3* db_ = nullptr;
};

class DataReader {
 public:
  DataReader() = default;
  ~DataReader();
  DataReader(DataReader&& other) noexcept;
  DataReader& operator=(DataReader&& other) noexcept;
  DataReader(const DataReader&) = delete;
  DataReader& operator=(const DataReader&) = delete;

  [[nodiscard]] int FieldCount() const;
  [[nodiscard]] std::string GetName(int ordinal) const;
  // The first column of that exact name (case-sensitive); throws when there is none.
  [[nodiscard]] int GetOrdinal(std::string_view name) const;

  // Moves to the next row; false after the last. Throws SqliteError on a failed step.
  bool Read();

  // Values of the current row. A NULL throws for every typed getter; test with IsDBNull.
  [[nodiscard]] bool IsDBNull(int ordinal) const;
  [[nodiscard]] bool IsDBNull(std::string_view name) const { return IsDBNull(GetOrdinal(name)); }
  // Text as stored; a number as SQLite's own text of it (integer 7 gives "7").
  [[nodiscard]] std::string GetString(int ordinal) const;
  [[nodiscard]] std::string GetString(std::string_view name) const {
    return GetString(GetOrdinal(name));
  }
  // A real or integer column, or a text that is wholly a decimal number.
  [[nodiscard]] double GetDouble(int ordinal) const;
  [[nodiscard]] double GetDouble(std::string_view name) const {
    return GetDouble(GetOrdinal(name));
  }
  // An integer column, a real without fraction within range, or a text that is wholly a
  // decimal integer.
  [[nodiscard]] std::int64_t GetInt64(int ordinal) const;
  [[nodiscard]] std::int64_t GetInt64(std::string_view name) const {
    return GetInt64(GetOrdinal(name));
  }

  [[nodiscard]] bool IsClosed() const noexcept { return stmt_ == nullptr; }
  // Finalizes the statement; safe to call again.
  void Close() noexcept;

 private:
  friend class Command;
  DataReader(sqlite3_stmt* stmt, sqlite3* db) noexcept : stmt_(stmt), db_(db) {}
  void CheckRow(int ordinal) const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;  // not owned: for error messages
  bool on_row_ = false;
  bool done_ = false;
};

class Command {
 public:
  using Value = std::variant<std::monostate, std::string, double, std::int64_t>;

  explicit Command(Connection& connection, std::string commandText = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  [[nodiscard]] const std::string& CommandText() const noexcept { return text_; }
  // Replaces the statement text; the parameters stay until ClearParameters.
  void SetCommandText(std::string text) { text_ = std::move(text); }

  // Positional parameters: the n-th added (from 1) binds to ?n (or the n-th "?").
  void ClearParameters() noexcept { parameters_.clear(); }
  void AddText(std::string value) { parameters_.emplace_back(std::move(value)); }
  void AddDouble(double value) { parameters_.emplace_back(value); }
  void AddInt64(std::int64_t value) { parameters_.emplace_back(value); }
  void AddNull() { parameters_.emplace_back(std::monostate{}); }
  [[nodiscard]] const std::vector<Value>& Parameters() const noexcept { return parameters_; }

  // Runs the statement to its end; returns the connection's change counter afterwards.
  int ExecuteNonQuery();
  // Prepares and binds the statement; the reader steps it.
  [[nodiscard]] DataReader ExecuteReader();

 private:
  // A prepared statement with the parameters bound; owned by the caller.
  sqlite3_stmt* Prepare(sqlite3* db) const;

  Connection* connection_;  // not owned
  std::string text_;
  std::vector<Value> parameters_;
};

}  // namespace creel::sqlite
