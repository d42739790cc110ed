#include "logbook/catch_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace creel::logbook {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t SequenceLength(std::string_view text) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t low = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, low = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, low = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, low = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsAscii(std::string_view text) noexcept {
  // Eight bytes at a time, then the rest.
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
  }
  return true;
}

// What a byte asks of a CSV field: kNotAscii (the text must be checked as UTF-8), kQuoted (the
// field goes between quotes), kQuote (a '"', written twice inside them).
constexpr std::uint8_t kNotAscii = 1;
constexpr std::uint8_t kQuoted = 2;
constexpr std::uint8_t kQuote = 4;
constexpr auto kCsvBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0x80; c < 256; ++c) table[c] = kNotAscii;
  for (const unsigned char c : {',', '\r', '\n'}) table[c] = kQuoted;
  table['"'] = kQuoted | kQuote;
  return table;
}();

[[nodiscard]] std::uint8_t CsvNeeds(std::string_view text) noexcept {
  std::uint8_t needs = 0;
  for (const char c : text) needs |= kCsvBytes[static_cast<unsigned char>(c)];
  return needs;
}

// Whether a field starting with c would be read by a spreadsheet as a formula: it is written
// with a "'" before it.
[[nodiscard]] bool OpensFormula(char c) noexcept {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == '\'';
}

void AppendCsvText(std::string& out, std::string_view stored) {
  // Valid text without a '"' (nearly every value) is appended as it is; one look at each byte
  // tells.
  std::uint8_t needs = CsvNeeds(stored);
  std::string repaired;
  std::string_view text = stored;
  if ((needs & kNotAscii) != 0 && ValidUtf8Prefix(stored) != stored.size()) {
    repaired = ValidUtf8(stored);
    text = repaired;
    needs = CsvNeeds(text);
  }
  const bool prefix = !text.empty() && OpensFormula(text.front());
  const bool quote = (needs & kQuoted) != 0;
  if (quote) out += '"';
  if (prefix) out += '\'';
  if ((needs & kQuote) == 0) {
    out.append(text);
  } else {
    for (const char c : text) {
      if (c == '"') out += '"';
      out += c;
    }
  }
  if (quote) out += '"';
}

// Whether a field is written exactly as it is stored: valid UTF-8, nothing that asks for
// quotes, no start of a formula.
[[nodiscard]] bool PlainCsvField(std::string_view text) noexcept {
  if (!text.empty() && OpensFormula(text.front())) return false;
  const std::uint8_t needs = CsvNeeds(text);
  return needs == 0 || (needs == kNotAscii && ValidUtf8Prefix(text) == text.size());
}

// One record's line, by the full rules.
void AppendCsvRecord(std::string& out, const Catch& record) {
  char number[16];
  out.append(number, std::to_chars(number, number + sizeof number, record.number).ptr);
  out += ',';
  AppendCsvText(out, record.name);
  out += ',';
  AppendCsvText(out, record.date);
  out += ',';
  AppendCsvText(out, record.weight);
  out += "\r\n";
}

void AppendJsonText(std::string& out, std::string_view stored) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string valid = ValidUtf8(stored);
  out += '"';
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0xE2 && i + 2 < valid.size() && valid[i + 1] == '\x80' &&
               (valid[i + 2] == '\xA8' || valid[i + 2] == '\xA9')) {
      out += valid[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Closes a descriptor and removes the temporary file unless it was renamed.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  [[nodiscard]] int Fd() const noexcept { return fd_; }
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }
  void CloseNow() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write", path_);
  }
  void Renamed() noexcept { renamed_ = true; }

 private:
  int fd_;
  std::string path_;
  bool renamed_ = false;
};

}  // namespace

std::size_t ValidUtf8Prefix(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = SequenceLength(text.substr(at));
    if (length == 0) break;
    at += length;
  }
  return at;
}

std::string ValidUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) {
      out += kReplacement;
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

std::string ToCsv(const std::vector<Catch>& records) {
  static constexpr std::string_view kHeader = "\xEF\xBB\xBFnumber,name,date,weight\r\n";
  // Nearly every record goes in as it is stored: its line is copied straight into the text,
  // which is kept at a size ahead of what is written (the rest is cut at the end). A record that
  // needs quotes, a formula guard or repaired UTF-8 is written by the full rules first.
  std::string out(kHeader.size() + records.size() * 40, '\0');
  std::size_t used = 0;
  const auto room = [&](std::size_t bytes) {
    if (out.size() - used < bytes) out.resize(std::max(out.size() * 2, used + bytes));
    return out.data() + used;
  };
  const auto put = [](char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  };
  used = static_cast<std::size_t>(put(room(kHeader.size()), kHeader) - out.data());
  std::string line;
  for (const Catch& record : records) {
    if (!PlainCsvField(record.name) || !PlainCsvField(record.date) ||
        !PlainCsvField(record.weight)) {
      line.clear();
      AppendCsvRecord(line, record);
      used = static_cast<std::size_t>(put(room(line.size()), line) - out.data());
      continue;
    }
    char* at = room(16 + record.name.size() + record.date.size() + record.weight.size() + 5);
    at = std::to_chars(at, at + 16, record.number).ptr;
    *at++ = ',';
    at = put(at, record.name);
    *at++ = ',';
    at = put(at, record.date);
    *at++ = ',';
    at = put(at, record.weight);
    *at++ = '\r';
    *at++ = '\n';
    used = static_cast<std::size_t>(at - out.data());
  }
  out.resize(used);
  return out;
}

std::string ToJson(const std::vector<Catch>& records) {
  std::string out = "[";
  out.reserve(records.size() * 70 + 4);
  bool first = true;
  for (const Catch& record : records) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "  {\"number\": ";
    out += std::to_string(record.number);
    out += ", \"name\": ";
    AppendJsonText(out, record.name);
    out += ", \"date\": ";
    AppendJsonText(out, record.date);
    out += ", \"weight\": ";
    AppendJsonText(out, record.weight);
    out += '}';
  }
  out += first ? "]\n" : "\n]\n";
  return out;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISLNK(existing.st_mode)) {
    errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    Fail("not a regular file:", path);
  }
  std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path();
  const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
  // Appended piece by piece: GCC 12 sees a false overlap (-Wrestrict) in "." + a moved string.
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".tmp-XXXXXX";
  std::string pattern = (folder / hidden).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) Fail("cannot create a temporary file beside", path);
  TemporaryFile temporary(fd, pattern);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", temporary.Path());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) Fail("cannot sync", temporary.Path());
  temporary.CloseNow();
  if (::rename(temporary.Path().c_str(), path.c_str()) != 0) Fail("cannot replace", path);
  temporary.Renamed();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace creel::logbook
