#include "storage/sqlite/sqlite_access.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <utility>

namespace creel::sqlite {
namespace {

// A fixed ASCII set, so the result does not depend on the locale, and bytes of multi-byte UTF-8
// characters never count as blank.
bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result views the caller's storage and is valid only as long as that storage is.
std::string_view Trim(std::string_view s) noexcept {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only; other UTF-8 bytes pass through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The message is that of the latest call on db, so call this before anything else uses the
// connection. Without a connection, the general text for rc is used.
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
  // Quotes the source when ParseDataSource would otherwise cut or trim it: a path a;b.db becomes
  // data source="a;b.db". An empty source becomes a pair of quotes.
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
    // A quote inside the value is doubled, which the parser reads back as one.
    if (c == '"') text.push_back('"');
    text.push_back(c);
  }
  text.push_back('"');
  return text;
}

// Reads key=value settings separated by ";". The key is trimmed and compared without regard to
// ASCII case, and "data source" is the only one accepted. If it is repeated, the last value wins.
// The result may be empty; Connection::Open rejects that.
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
    // The key ran into ";" or the end of the text before any single "=".
    if (!found_equals) {
      throw SqliteError("malformed connection text: the setting \"" + std::string(Trim(key)) +
                        "\" has no \"=\"");
    }
    while (i < n && IsBlank(text[i])) ++i;
    std::string value;
    if (i < n && (text[i] == '\'' || text[i] == '"')) {
      // The value ends at the same kind of quote that opened it; the other kind is ordinary text.
      // A doubled quote stands for one, so 'it''s' reads as it's.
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
      // An unquoted value runs to the next ";" and loses its outer blanks; "=" and quotes after
      // its first character are kept as they are.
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

Connection::Connection(std::string connectionText, OpenOptions options)
    : text_(std::move(connectionText)), options_(options) {}

Connection::~Connection() { Close(); }

// Taking the handle leaves other closed, so only one object closes it. Commands made on other
// still point to other, not to the new object.
Connection::Connection(Connection&& other) noexcept
    : text_(std::move(other.text_)),
      options_(other.options_),
      journal_mode_(std::move(other.journal_mode_)),
      db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this check, self-assignment would close the handle it is meant to keep.
  if (this != &other) {
    Close();
    text_ = std::move(other.text_);
    options_ = other.options_;
    journal_mode_ = std::move(other.journal_mode_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

namespace {

struct ConnectionCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

const char* JournalPragma(JournalMode mode) noexcept {
  switch (mode) {
    case JournalMode::Delete:
      return "PRAGMA journal_mode = DELETE";
    case JournalMode::Wal:
      return "PRAGMA journal_mode = WAL";
    case JournalMode::Keep:
      break;
  }
  return nullptr;
}

const char* SyncPragma(SyncMode mode) noexcept {
  switch (mode) {
    case SyncMode::Normal:
      return "PRAGMA synchronous = NORMAL";
    case SyncMode::Full:
      return "PRAGMA synchronous = FULL";
    case SyncMode::Keep:
      break;
  }
  return nullptr;
}

// Runs one fixed pragma to its end; the text of its first row, if it answers one.
std::string RunPragma(sqlite3* db, const char* sql, OpenError::Step step) {
  // The statement is stepped until done, and only the first column of the first row is kept. That
  // text is copied at once because SQLite's pointer is valid only until the next step.
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  StatementPtr stmt(raw);
  std::string answer;
  if (rc == SQLITE_OK) {
    bool first = true;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      if (first) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
        if (text != nullptr) answer = text;
        first = false;
      }
    }
    if (rc == SQLITE_DONE) return answer;
  }
  // Reached when either the compile or a step fails; rc comes from whichever it was.
  throw OpenError(step, sqlite3_errmsg(db), rc);
}

}  // namespace

// Works on local variables and sets db_ only at the end, so a failure at any step closes the new
// handle and leaves this object closed.
void Connection::Open() {
  using Step = OpenError::Step;
  if (db_ != nullptr) throw SqliteError("the connection is already open");
  std::string path;
  try {
    path = ConnectionText::ParseDataSource(text_);
  } catch (const SqliteError& e) {
    throw OpenError(Step::File, e.what(), e.Code());
  }
  // SQLite would take an empty path as a request for a private temporary database, so it is
  // refused here.
  if (path.empty()) throw OpenError(Step::File, "the data source is empty");
  int flags = SQLITE_OPEN_READWRITE;
  if (options_.create) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned before rc is checked, because SQLite can return a handle even when the open fails, and
  // that handle must still be closed.
  ConnectionPtr db(raw);
  if (rc != SQLITE_OK) {
    throw OpenError(Step::File, raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), rc);
  }
  if (options_.busyTimeout.count() > 0) {
    sqlite3_busy_timeout(db.get(), static_cast<int>(options_.busyTimeout.count()));
  }
  // From here on, error codes may carry detail in the higher bits; the low byte is the primary
  // code. For example, 2067 is 8 * 256 + 19, a constraint error (19) for a unique column.
  sqlite3_extended_result_codes(db.get(), 1);
  // The encoding can be chosen only while the database is still empty; an existing one keeps its
  // own.
  if (options_.setUtf8) (void)RunPragma(db.get(), "PRAGMA encoding = 'UTF-8'", Step::Encoding);
  std::string journal;
  if (const char* pragma = JournalPragma(options_.journal)) {
    journal = RunPragma(db.get(), pragma, Step::JournalMode);
  }
  if (const char* pragma = SyncPragma(options_.sync)) {
    (void)RunPragma(db.get(), pragma, Step::Synchronous);
  }
  journal_mode_ = std::move(journal);
  db_ = db.release();
}

// May be called repeatedly; afterwards Handle throws until the connection is opened again.
void Connection::Close() noexcept {
  if (db_ != nullptr) {
    // close_v2 defers the release while a statement or reader still holds one.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

sqlite3* Connection::Handle() const {
  if (db_ == nullptr) throw SqliteError("the database connection is not open");
  return db_;
}

int Connection::Changes() const { return sqlite3_changes(Handle()); }

// ---- Statement ----

Statement::Statement(const Connection& connection, const std::string& sql)
    // The text is NUL-terminated: passing the terminator saves SQLite a copy.
    : Statement(connection.Handle(), sql.c_str(), static_cast<int>(sql.size() + 1)) {}

// The length -1 makes SQLite read up to the terminating NUL.
Statement::Statement(const Connection& connection, const char* sql)
    : Statement(connection.Handle(), sql, -1) {}

// Compiles exactly one statement. The local owner finalizes it if a later check throws; stmt_
// takes over only at the end.
Statement::Statement(sqlite3* db, const char* sql, int bytes) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, bytes, &raw, &tail);
  if (rc != SQLITE_OK) ThrowFrom(db, rc);
  StatementPtr stmt(raw);
  // SQLite reports success with no statement for text that holds only blanks or comments.
  if (!stmt) throw SqliteError("the command text holds no statement");
  // tail points just past the first statement. Trimming it spares a second compile in the usual
  // case where only blanks follow.
  if (tail != nullptr && !Trim(std::string_view(tail)).empty()) {
    // Only blanks or comments may follow the one statement.
    sqlite3_stmt* extra = nullptr;
    rc = sqlite3_prepare_v2(db, tail, -1, &extra, nullptr);
    StatementPtr extra_owner(extra);
    // "SELECT 1; -- note" passes, as the rest compiles to nothing. "SELECT 1; SELECT 2" is
    // refused, and so is a rest that does not compile.
    if (rc != SQLITE_OK || extra != nullptr) {
      throw SqliteError("the command text holds more than one statement");
    }
  }
  stmt_ = stmt.release();
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

// Throws for a default-constructed or moved-from statement, so the functions that go through it
// never pass null to SQLite.
sqlite3_stmt* Statement::Handle() const {
  if (stmt_ == nullptr) throw SqliteError("the statement is empty");
  return stmt_;
}

int Statement::ParameterCount() const { return sqlite3_bind_parameter_count(Handle()); }

// The bind calls have already gone through Handle(), so stmt_ is not null here.
void Statement::CheckBind(int rc) const {
  if (rc != SQLITE_OK) ThrowFrom(sqlite3_db_handle(stmt_), rc);
}

// Indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so text may go away after the
// call. A view whose data pointer is null binds NULL, not an empty text.
void Statement::BindText(int index, std::string_view text) {
  CheckBind(sqlite3_bind_text64(Handle(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8));
}

// SQLite keeps the pointer, so the bytes must stay alive and unchanged until the parameter is
// bound again, Reset is called or the statement is destroyed.
void Statement::BindTextNoCopy(int index, std::string_view text) {
  CheckBind(
      sqlite3_bind_text64(Handle(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::BindDouble(int index, double value) {
  CheckBind(sqlite3_bind_double(Handle(), index, value));
}

void Statement::BindInt64(int index, std::int64_t value) {
  CheckBind(sqlite3_bind_int64(Handle(), index, value));
}

void Statement::BindNull(int index) { CheckBind(sqlite3_bind_null(Handle(), index)); }

// True means a row is ready, false that the statement has finished; any other result throws.
bool Statement::Step() {
  const int rc = sqlite3_step(Handle());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  ThrowFrom(sqlite3_db_handle(stmt_), rc);
}

// Readies the statement for another run. Parameters not bound again are then NULL. The result of
// sqlite3_reset is ignored because it only repeats the error of the last step.
void Statement::Reset() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::ColumnText(int column) const {
  sqlite3_stmt* stmt = Handle();
  // The text must be fetched before its size: this call may convert the value, and the size then
  // counts the bytes of the converted text. NULL comes back as an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// Uses SQLite's own conversion, so NULL reads as 0, whereas DataReader::GetInt64 throws on it.
std::int64_t Statement::ColumnInt64(int column) const {
  return sqlite3_column_int64(Handle(), column);
}

// ---- Transaction ----

Transaction::Transaction(const Connection& connection, Kind kind) : db_(connection.Handle()) {
  // Immediate takes the write lock now, so a competing writer shows up here; a plain BEGIN takes
  // no lock until a statement needs one.
  const int rc = sqlite3_exec(db_, kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN", nullptr,
                              nullptr, nullptr);
  if (rc != SQLITE_OK) ThrowFrom(db_, rc);
}

Transaction::~Transaction() {
  // Autocommit is off only while a transaction is open. SQLite may already have rolled it back
  // after certain errors, leaving nothing to undo. The connection must still be open at this
  // point.
  if (!committed_ && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::Commit() {
  if (committed_) throw SqliteError("the transaction is already committed");
  const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) ThrowFrom(db_, rc);
  // Set only after success: if COMMIT fails, for example because the database is busy, the caller
  // may try again, or the destructor rolls back.
  committed_ = true;
}

// ---- Command ----

Command::Command(Connection& connection, std::string commandText)
    : connection_(&connection), text_(std::move(commandText)) {}

Statement Command::Prepare() const {
  Statement stmt(*connection_, text_);
  const int expected = stmt.ParameterCount();
  // Without this check, SQLite would treat a parameter with no value as NULL and silently ignore
  // nothing being given for it.
  if (static_cast<std::size_t>(expected) != parameters_.size()) {
    throw SqliteError("the statement takes " + std::to_string(expected) + " parameters, " +
                      std::to_string(parameters_.size()) + " given");
  }
  for (std::size_t k = 0; k < parameters_.size(); ++k) {
    // SQLite counts parameters from 1, so parameters_[0] goes to ?1.
    const int index = static_cast<int>(k + 1);
    const Value& value = parameters_[k];
    if (const auto* text = std::get_if<std::string>(&value)) {
      stmt.BindText(index, *text);
    } else if (const auto* real = std::get_if<double>(&value)) {
      stmt.BindDouble(index, *real);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      stmt.BindInt64(index, *integer);
    } else {
      stmt.BindNull(index);
    }
  }
  return stmt;
}

int Command::ExecuteNonQuery() {
  Statement stmt = Prepare();
  // Any rows the statement returns are discarded; the loop is needed because the work is complete
  // only when Step returns false.
  while (stmt.Step()) {
  }
  // Counts the rows of the latest INSERT, UPDATE or DELETE on the connection. Other statements do
  // not change the count, so a CREATE TABLE run after a one-row insert also returns 1.
  return sqlite3_changes(sqlite3_db_handle(stmt.Handle()));
}

// Nothing is executed until the first Read, so errors in running the query appear there. The
// reader owns its statement, and the command can be changed meanwhile.
DataReader Command::ExecuteReader() { return DataReader(Prepare()); }

// ---- DataReader ----

DataReader::~DataReader() { Close(); }

DataReader::DataReader(DataReader&& other) noexcept
    : stmt_(std::move(other.stmt_)),
      on_row_(std::exchange(other.on_row_, false)),
      done_(other.done_) {}

DataReader& DataReader::operator=(DataReader&& other) noexcept {
  if (this != &other) {
    Close();
    stmt_ = std::move(other.stmt_);
    on_row_ = std::exchange(other.on_row_, false);
    done_ = other.done_;
  }
  return *this;
}

// Assigning an empty statement finalizes the old one, which ends the query and lets go of its read
// lock.
void DataReader::Close() noexcept {
  stmt_ = Statement();
  on_row_ = false;
}

int DataReader::FieldCount() const {
  if (stmt_.IsEmpty()) throw SqliteError("the data reader is closed");
  return sqlite3_column_count(Raw());
}

std::string DataReader::GetName(int ordinal) const {
  if (ordinal < 0 || ordinal >= FieldCount()) {
    throw SqliteError("no column at index " + std::to_string(ordinal));
  }
  const char* name = sqlite3_column_name(Raw(), ordinal);
  if (name == nullptr) throw SqliteError("out of memory");
  return name;
}

// Names are compared exactly, case included; when two columns share a name, the leftmost is
// returned.
int DataReader::GetOrdinal(std::string_view name) const {
  const int count = FieldCount();
  for (int k = 0; k < count; ++k) {
    const char* column = sqlite3_column_name(Raw(), k);
    if (column != nullptr && name == column) return k;
  }
  throw SqliteError("no column named \"" + std::string(name) + "\"");
}

bool DataReader::Read() {
  if (stmt_.IsEmpty()) throw SqliteError("the data reader is closed");
  // Stepping a finished statement again would make SQLite restart the query, so the end is
  // remembered.
  if (done_) return false;
  // Done until the step says otherwise, also when it throws.
  on_row_ = false;
  done_ = true;
  if (!stmt_.Step()) return false;
  on_row_ = true;
  done_ = false;
  return true;
}

void DataReader::CheckRow(int ordinal) const {
  // On a closed reader FieldCount throws first, so the messages here concern an open one.
  if (ordinal < 0 || ordinal >= FieldCount()) {
    throw SqliteError("no column at index " + std::to_string(ordinal));
  }
  if (!on_row_) throw SqliteError("the data reader is not on a row");
}

bool DataReader::IsDBNull(int ordinal) const {
  CheckRow(ordinal);
  return sqlite3_column_type(Raw(), ordinal) == SQLITE_NULL;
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

// The view points into SQLite's memory and ends with the next step, a conversion of the same
// column or the closing of the reader.
std::string_view ColumnText(sqlite3_stmt* stmt, int ordinal) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, ordinal));
  const int size = sqlite3_column_bytes(stmt, ordinal);
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(size)};
}

}  // namespace

std::string DataReader::GetString(int ordinal) const {
  CheckRow(ordinal);
  // The type is asked before the text, since it is no longer reliable once SQLite has converted
  // the value.
  if (sqlite3_column_type(Raw(), ordinal) == SQLITE_NULL) ThrowNull(Raw(), ordinal);
  // For a number this is SQLite's own text of it.
  return std::string(ColumnText(Raw(), ordinal));
}

double DataReader::GetDouble(int ordinal) const {
  CheckRow(ordinal);
  switch (sqlite3_column_type(Raw(), ordinal)) {
    case SQLITE_NULL:
      ThrowNull(Raw(), ordinal);
    case SQLITE_INTEGER:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(sqlite3_column_int64(Raw(), ordinal));
    case SQLITE_FLOAT:
      return sqlite3_column_double(Raw(), ordinal);
    case SQLITE_TEXT: {
      const std::string_view text = Trim(ColumnText(Raw(), ordinal));
      double value = 0.0;
      // The whole trimmed text must be a number, with "." as the decimal point in any locale: "
      // 2.5 " gives 2.5, while "2.5kg" stops early and is refused.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
      break;
    }
    default:
      break;
  }
  ThrowCannotConvert(Raw(), ordinal, "a floating-point number");
}

// Converts only without loss: an integer as it is, a real with no fraction, or a text that is
// entirely an integer.
std::int64_t DataReader::GetInt64(int ordinal) const {
  CheckRow(ordinal);
  switch (sqlite3_column_type(Raw(), ordinal)) {
    case SQLITE_NULL:
      ThrowNull(Raw(), ordinal);
    case SQLITE_INTEGER:
      return sqlite3_column_int64(Raw(), ordinal);
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(Raw(), ordinal);
      // 2^63 is exactly representable; every double below it in magnitude fits.
      if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
          value < 9223372036854775808.0) {
        // The range test comes first because casting a double that does not fit is undefined.
        // -2^63 is allowed and 2^63 is not; 3.0 gives 3, and 3.5 is refused.
        return static_cast<std::int64_t>(value);
      }
      break;
    }
    case SQLITE_TEXT: {
      const std::string_view text = Trim(ColumnText(Raw(), ordinal));
      std::int64_t value = 0;
      // Parsing stops at the first character that is not a digit, so "42" is accepted and "42.0"
      // is refused, although the real number 42.0 is taken above.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
      break;
    }
    default:
      break;
  }
  // Blobs, and the numbers and texts refused above, end here.
  ThrowCannotConvert(Raw(), ordinal, "a 64-bit integer");
}

}  // namespace creel::sqlite
