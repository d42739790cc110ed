// The SQLite access layer: a small set of RAII types over the SQLite 3 C API that the database
// connection holder, the table mapper and the feedback server's store are written against.
//
//   ConnectionText  builds and parses connection texts ("data source=PATH").
//   OpenOptions     how a Connection opens its file; the defaults are the table mapper's.
//   Connection      one database connection, made from a connection text and opened on demand.
//   Statement       one prepared statement, kept: bound, stepped and reset as often as needed.
//   Transaction     BEGIN on construction; rolled back at its end unless committed.
//   Command         a replaceable statement text with parameters bound when it runs.
//   DataReader      the forward-only, typed result of Command::ExecuteReader.
//
// Every failure throws SqliteError (a std::runtime_error) carrying SQLite's own message and code.
// Threads: a connection and everything made on it belong to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// What Connection::Open was doing when it failed: opening the file (the connection text
// included) or setting one of the OpenOptions' modes.
class OpenError final : public SqliteError {
 public:
  enum class Step { File, Encoding, JournalMode, Synchronous };
  OpenError(Step step, const std::string& message, int code = 0)
      : SqliteError(message, code), step_(step) {}
  [[nodiscard]] Step FailedStep() const noexcept { return step_; }

 private:
  Step step_;
};

// Connection texts: key=value pairs separated by ";", values optionally quoted with ' or " (a
// doubled quote inside a quoted value stands for itself), keys compared without case.
namespace ConnectionText {
// "data source=PATH", the path quoted when it needs it (empty, ";", "=", quotes, blanks at
// either end).
[[nodiscard]] std::string Build(std::string_view dataSource);
// The value of "data source" (the last one when it is given twice). Throws SqliteError for a
// malformed text (a setting without "=", an unterminated quote, text after a closing quote), an
// unknown setting, or a text without "data source".
[[nodiscard]] std::string ParseDataSource(std::string_view text);
}  // namespace ConnectionText

// The journal mode and the synchronous level a connection sets when it opens; Keep sets none and
// leaves the file's own (or SQLite's default).
enum class JournalMode { Keep, Delete, Wal };
enum class SyncMode { Keep, Normal, Full };

struct OpenOptions {
  bool create = true;   // create the file when missing (never its folder)
  bool setUtf8 = true;  // PRAGMA encoding = 'UTF-8' (a new database takes it, others keep theirs)
  JournalMode journal = JournalMode::Delete;
  SyncMode sync = SyncMode::Normal;
  std::chrono::milliseconds busyTimeout{0};  // how long to wait for another's lock; 0: fail at once
};

// Connection: owns its sqlite3 handle from Open() to Close() or its end. Opens read-write with
// SQLite's extended result codes, then sets the OpenOptions' modes in the order encoding,
// journal mode, synchronous.
class Connection {
 public:
  Connection() = default;  // no text: Open() fails
  explicit Connection(std::string connectionText, OpenOptions options = {});
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] const std::string& ConnectionString() const noexcept { return text_; }
  // Parses the text, opens the database file and sets its modes. Throws OpenError, naming the
  // step that failed (the connection then stays closed; without `create` a missing file fails and
  // nothing is created). Opening an open connection throws SqliteError.
  void Open();
  // Closes and releases the handle; a closed connection may be closed again.
  void Close() noexcept;
  [[nodiscard]] bool IsOpen() const noexcept { return db_ != nullptr; }
  // The open handle; throws SqliteError when the connection is not open.
  [[nodiscard]] sqlite3* Handle() const;
  // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
  [[nodiscard]] int Changes() const;
  // The journal mode SQLite answered when Open() set one ("wal", "delete"; a database that cannot
  // take the mode asked for answers its own), empty when the options keep the file's.
  [[nodiscard]] const std::string& ReportedJournalMode() const noexcept { return journal_mode_; }

 private:
  std::string text_;
  OpenOptions options_;
  std::string journal_mode_;
  sqlite3* db_ = nullptr;
};

// Statement: one prepared statement that is kept: prepared once, then bound, stepped and reset
// as often as needed. Owns the prepared statement and finalizes it at its end. It holds no
// reference to the Connection object, but the connection must not be closed while the statement
// is used (Close() defers the release until the statement ends).
class Statement {
 public:
  Statement() = default;  // empty: binding, stepping and reading throw; Reset() does nothing
  // Prepares `sql`, which must hold exactly one statement (blanks and comments may follow).
  // Throws SqliteError for a closed connection, an SQL error, no statement or several.
  Statement(const Connection& connection, const std::string& sql);
  Statement(const Connection& connection, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  [[nodiscard]] bool IsEmpty() const noexcept { return stmt_ == nullptr; }
  [[nodiscard]] int ParameterCount() const;

  // Bind parameter `index` (from 1, as ?1). Each throws SqliteError for an index out of range or
  // a value SQLite refuses (a text past its length limit); a parameter keeps its value until it
  // is bound again or Reset() runs. BindText copies the text.
  void BindText(int index, std::string_view text);
  // Binds without a copy: the bytes must stay valid and unchanged until Reset(), the next bind of
  // `index`, or the statement's end. Every byte is stored, NUL bytes included.
  void BindTextNoCopy(int index, std::string_view text);
  void BindDouble(int index, double value);
  void BindInt64(int index, std::int64_t value);
  void BindNull(int index);

  // Runs the statement to its next row: true on a row, false when it is done. Throws SqliteError
  // with SQLite's message when the step fails; Reset() then makes it ready to run again.
  bool Step();
  // Back to the start with every parameter NULL; the statement stays prepared.
  void Reset() noexcept;

  // Values of the current row (after Step() returned true), in SQLite's own conversions: a NULL,
  // or a column index out of range, reads as "" or 0. A text is read whole, NUL bytes included.
  [[nodiscard]] std::string ColumnText(int column) const;
  [[nodiscard]] std::int64_t ColumnInt64(int column) const;

 private:
  friend class Command;
  friend class DataReader;
  Statement(sqlite3* db, const char* sql, int bytes);
  [[nodiscard]] sqlite3_stmt* Handle() const;
  void CheckBind(int rc) const;

  sqlite3_stmt* stmt_ = nullptr;
};

// Transaction: BEGIN (DEFERRED or IMMEDIATE) on construction, COMMIT by Commit(); at its end,
// when no Commit() succeeded and the connection is still in a transaction, ROLLBACK (whose
// failure is ignored). Does not own the connection, which must outlive it.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  // Throws SqliteError when BEGIN fails (nothing to roll back then).
  explicit Transaction(const Connection& connection, Kind kind = Kind::Deferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Throws SqliteError when COMMIT fails; the end of the object then rolls back whatever SQLite
  // has not already rolled back. Committing twice throws.
  void Commit();

 private:
  sqlite3* db_;  // not owned
  bool committed_ = false;
};

// DataReader: owns the statement Command::ExecuteReader prepared and finalizes it in Close() or
// at its end; it may outlive its connection's Close(). Its typed getters are strict: a NULL or a
// value that does not convert throws.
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

  [[nodiscard]] bool IsClosed() const noexcept { return stmt_.IsEmpty(); }
  // Finalizes the statement; safe to call again.
  void Close() noexcept;

 private:
  friend class Command;
  explicit DataReader(Statement stmt) noexcept : stmt_(std::move(stmt)) {}
  [[nodiscard]] sqlite3_stmt* Raw() const noexcept { return stmt_.stmt_; }
  void CheckRow(int ordinal) const;

  Statement stmt_;
  bool on_row_ = false;
  bool done_ = false;
};

// Command: one statement text on a connection, replaceable, with positional parameters (text,
// double, 64-bit integer, NULL) copied in when it runs; each run prepares the text anew. Holds a
// non-owning reference to its connection, which must outlive it.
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
  // The statement prepared with the parameters bound.
  [[nodiscard]] Statement Prepare() const;

  Connection* connection_;  // not owned
  std::string text_;
  std::vector<Value> parameters_;
};

}  // namespace creel::sqlite
