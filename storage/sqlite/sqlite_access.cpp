#include "storage/sqlite/sqlite_access.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <utility>

namespace creel::sqlite {
namespace {

bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) noexcept {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

[[noreturn]] void ThrowFrom(sqlite3* db, int rc) {
  throw SqliteError(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

}  // namespace

// ---- connection texts ----

std::string ConnectionText::Build(std::string_view dataSource) {
  bool quote = dataSource.empty() || IsBlank(dataSource.front()) || IsBlank(dataSource.back());
  for (const char c : dataSource) {
    if (c == ';' || c == '=' || c == '\'' || c == '"') quote = true;
  }
  std::string text = "data source=";
  if (!quote) {
    text.append(dataSource);
    return text;
  }
  text.push_back('"');
  for (const char c : dataSource) {
    if (c == '"') text.push_back('"');
    text.push_back(c);
  }
  text.push_back('"');
  return text;
}

std::string ConnectionText::ParseDataSource(std::string_view text) {
  std::optional<std::string> dataSource;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Blanks and empty pairs between settings.
    if (IsBlank(text[i]) || text[i] == ';') {
      ++i;
      continue;
    }
    // The key runs to the first single "="; "==" inside a key stands for "=".
    std::string key;
    bool found_equals = false;
    while (i < n) {
      const char c = text[i];
      if (c == '=') {
        if (i + 1 < n && text[i + 1] == '=') {
          key.push_back('=');
          i += 2;
          continue;
        }
        found_equals = true;
        ++i;
        break;
      }
      if (c == ';') break;
      key.push_back(c);
      ++i;
    }
    const std::string name = Lower(Trim(key));
    if (!found_equals) {
      throw SqliteError("malformed connection text: the setting \"" + std::string(Trim(key)) +
                        "\" has no \"=\"");
    }
    while (i < n && IsBlank(text[i])) ++i;
    std::string value;
    if (i < n && (text[i] == '\'' || text[i] == '"')) {
      const char q = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == q) {
          if (i + 1 < n && text[i + 1] == q) {
            value.push_back(q);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value.push_back(text[i++]);
      }
      if (!closed) {
        throw SqliteError("malformed connection text: the value of \"" + name +
                          "\" has no closing quote");
      }
      while (i < n && IsBlank(text[i])) ++i;
      if (i < n && text[i] != ';') {
        throw SqliteError("malformed connection text: text after the quoted value of \"" + name +
                          "\"");
      }
    } else {
      const std::size_t start = i;
      while (i < n && text[i] != ';') ++i;
      value = std::string(Trim(text.substr(start, i - start)));
    }
    if (name == "data source") {
      dataSource = std::move(value);
    } else {
      throw SqliteError("malformed connection text: unknown setting \"" + name + "\"");
    }
  }
  if (!dataSource) throw SqliteError("the connection text has no \"data source\"");
  return *dataSource;
}

// ---- Connection ----

Connection::Connection(std::string connectionText) : text_(std::move(connectionText)) {}

Connection::~Connection() { Close(); }

Connection::Connection(Connection&& other) noexcept
    : text_(std::move(other.text_)), db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    text_ = std::move(other.text_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Connection::Open() {
  if (db_ != nullptr) throw SqliteError("the connection is already open");
  const std::string path = ConnectionText::ParseDataSource(text_);
  if (path.empty()) throw SqliteError("the data source is empty");
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError error(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    sqlite3_close_v2(db);
    throw error;
  }
  sqlite3_extended_result_codes(db, 1);
  // A new database is UTF-8; the rollback journal is deleted after each transaction; the file is
  // synced at the critical moments only.
  const int prc = sqlite3_exec(db,
                               "PRAGMA encoding = 'UTF-8';"
                               "PRAGMA journal_mode = DELETE;"
                               "PRAGMA synchronous = NORMAL;",
                               nullptr, nullptr, nullptr);
  if (prc != SQLITE_OK) {
    SqliteError error(sqlite3_errmsg(db), prc);
    sqlite3_close_v2(db);
    throw error;
  }
  db_ = db;
}

void Connection::Close() noexcept {
  if (db_ != nullptr) {
    // close_v2 defers the release while a reader still holds a statement.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

sqlite3* Connection::Handle() const {
  if (db_ == nullptr) throw SqliteError("the database connection is not open");
  return db_;
}

int Connection::Changes() const { return sqlite3_changes(Handle()); }

// ---- Command ----

Command::Command(Connection& connection, std::string commandText)
    : connection_(&connection), text_(std::move(commandText)) {}

sqlite3_stmt* Command::Prepare(sqlite3* db) const {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The text is NUL-terminated: passing the terminator saves SQLite a copy.
  int rc = sqlite3_prepare_v2(db, text_.c_str(), static_cast<int>(text_.size() + 1), &raw, &tail);
  if (rc != SQLITE_OK) ThrowFrom(db, rc);
  StatementPtr stmt(raw);
  if (!stmt) throw SqliteError("the command text holds no statement");
  if (tail != nullptr && !Trim(std::string_view(tail)).empty()) {
    // Only blanks or comments may follow the one statement.
    sqlite3_stmt* extra = nullptr;
    rc = sqlite3_prepare_v2(db, tail, -1, &extra, nullptr);
    StatementPtr extra_owner(extra);
    if (rc != SQLITE_OK || extra != nullptr) {
      throw SqliteError("the command text holds more than one statement");
    }
  }
  const int expected = sqlite3_bind_parameter_count(stmt.get());
  if (static_cast<std::size_t>(expected) != parameters_.size()) {
    throw SqliteError("the statement takes " + std::to_string(expected) + " parameters, " +
                      std::to_string(parameters_.size()) + " given");
  }
  for (std::size_t k = 0; k < parameters_.size(); ++k) {
    const int index = static_cast<int>(k + 1);
    const Value& value = parameters_[k];
    if (const auto* text = std::get_if<std::string>(&value)) {
      rc = sqlite3_bind_text64(stmt.get(), index, text->data(), text->size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(stmt.get(), index, *real);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(stmt.get(), index, *integer);
    } else {
      rc = sqlite3_bind_null(stmt.get(), index);
    }
    if (rc != SQLITE_OK) ThrowFrom(db, rc);
  }
  return stmt.release();
}

int Command::ExecuteNonQuery() {
  sqlite3* db = connection_->Handle();
  StatementPtr stmt(Prepare(db));
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) ThrowFrom(db, rc);
  return sqlite3_changes(db);
}

DataReader Command::ExecuteReader() {
  sqlite3* db = connection_->Handle();
  return DataReader(Prepare(db), db);
}

// ---- DataReader ----

DataReader::~DataReader() { Close(); }

DataReader::DataReader(DataReader&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      db_(other.db_),
      on_row_(std::exchange(other.on_row_, false)),
      done_(other.done_) {}

DataReader& DataReader::operator=(DataReader&& other) noexcept {
  if (this != &other) {
    Close();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    on_row_ = std::exchange(other.on_row_, false);
    done_ = other.done_;
  }
  return *this;
}

void DataReader::Close() noexcept {
  if (stmt_ != nullptr) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  on_row_ = false;
}

int DataReader::FieldCount() const {
  if (stmt_ == nullptr) throw SqliteError("the data reader is closed");
  return sqlite3_column_count(stmt_);
}

std::string DataReader::GetName(int ordinal) const {
  if (ordinal < 0 || ordinal >= FieldCount()) {
    throw SqliteError("no column at index " + std::to_string(ordinal));
  }
  const char* name = sqlite3_column_name(stmt_, ordinal);
  if (name == nullptr) throw SqliteError("out of memory");
  return name;
}

int DataReader::GetOrdinal(std::string_view name) const {
  const int count = FieldCount();
  for (int k = 0; k < count; ++k) {
    const char* column = sqlite3_column_name(stmt_, k);
    if (column != nullptr && name == column) return k;
  }
  throw SqliteError("no column named \"" + std::string(name) + "\"");
}

bool DataReader::Read() {
  if (stmt_ == nullptr) throw SqliteError("the data reader is closed");
  if (done_) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    on_row_ = true;
    return true;
  }
  on_row_ = false;
  done_ = true;
  if (rc != SQLITE_DONE) ThrowFrom(db_, rc);
  return false;
}

void DataReader::CheckRow(int ordinal) const {
  if (ordinal < 0 || ordinal >= FieldCount()) {
    throw SqliteError("no column at index " + std::to_string(ordinal));
  }
  if (!on_row_) throw SqliteError("the data reader is not on a row");
}

bool DataReader::IsDBNull(int ordinal) const {
  CheckRow(ordinal);
  return sqlite3_column_type(stmt_, ordinal) == SQLITE_NULL;
}

namespace {

[[noreturn]] void ThrowNull(sqlite3_stmt* stmt, int ordinal) {
  throw SqliteError(std::string("the value of column \"") + sqlite3_column_name(stmt, ordinal) +
                    "\" is NULL");
}

[[noreturn]] void ThrowCannotConvert(sqlite3_stmt* stmt, int ordinal, std::string_view what) {
  throw SqliteError(std::string("the value of column \"") + sqlite3_column_name(stmt, ordinal) +
                    "\" cannot be read as " + std::string(what));
}

std::string_view ColumnText(sqlite3_stmt* stmt, int ordinal) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, ordinal));
  const int size = sqlite3_column_bytes(stmt, ordinal);
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(size)};
}

}  // namespace

std::string DataReader::GetString(int ordinal) const {
  CheckRow(ordinal);
  if (sqlite3_column_type(stmt_, ordinal) == SQLITE_NULL) ThrowNull(stmt_, ordinal);
  // For a number this is SQLite's own text of it.
  return std::string(ColumnText(stmt_, ordinal));
}

double DataReader::GetDouble(int ordinal) const {
  CheckRow(ordinal);
  switch (sqlite3_column_type(stmt_, ordinal)) {
    case SQLITE_NULL:
      ThrowNull(stmt_, ordinal);
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_column_int64(stmt_, ordinal));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, ordinal);
    case SQLITE_TEXT: {
      const std::string_view text = Trim(ColumnText(stmt_, ordinal));
      double value = 0.0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
      break;
    }
    default:
      break;
  }
  ThrowCannotConvert(stmt_, ordinal, "a floating-point number");
}

std::int64_t DataReader::GetInt64(int ordinal) const {
  CheckRow(ordinal);
  switch (sqlite3_column_type(stmt_, ordinal)) {
    case SQLITE_NULL:
      ThrowNull(stmt_, ordinal);
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt_, ordinal);
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(stmt_, ordinal);
      // 2^63 is exactly representable; every double below it in magnitude fits.
      if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
          value < 9223372036854775808.0) {
        return static_cast<std::int64_t>(value);
      }
      break;
    }
    case SQLITE_TEXT: {
      const std::string_view text = Trim(ColumnText(stmt_, ordinal));
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
      break;
    }
    default:
      break;
  }
  ThrowCannotConvert(stmt_, ordinal, "a 64-bit integer");
}

}  // namespace creel::sqlite
