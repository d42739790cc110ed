#include "logbook/catch_export.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "storage/ini/ini_parser.h"

namespace creel::logbook {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t SequenceLength(std::string_view text) noexcept {
  // byte(0) is read at once, so `text` must not be empty; both callers loop only while bytes are
  // left.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t low = 0;
  std::uint32_t code = 0;
  // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none of
  // them may lead a sequence.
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
  // `low` is the smallest code point that needs this length. E2 82 AC gives 0x20AC and passes; E0
  // 80 AF gives 0x2F, below 0x800, so it is overlong; ED A0 80 gives 0xD800, a surrogate.
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsAscii(std::string_view text) noexcept {
  // Eight bytes at a time, then the rest.
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // The mask picks the top bit of each of the eight bytes, so the result does not depend on byte
    // order.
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
  out += ',';
  AppendCsvText(out, record.note);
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
      // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9. The bound on i + 2 comes first so
      // that the lookahead stays inside the string, and the extra step of 2 plus the loop's own
      // skips all three bytes.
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

// Takes the error from errno, so it must be called before anything else can change that value; a
// caller without a failed system call sets errno itself.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

constexpr std::string_view kCsvHeader = "\xEF\xBB\xBFnumber,name,date,weight,note\r\n";
constexpr std::string_view kTemporaryMark = ".tmp-";

// The CSV lines of records [begin, end), appended to `out`.
void AppendCsvRows(std::string& out, const std::vector<Catch>& records, std::size_t begin,
                   std::size_t end) {
  // Nearly every record goes in as it is stored: its line is copied straight into the text,
  // which is kept at a size ahead of what is written (the rest is cut at the end). A record that
  // needs quotes, a formula guard or repaired UTF-8 is written by the full rules first.
  std::size_t used = out.size();
  out.resize(used + (end - begin) * 40);
  const auto room = [&](std::size_t bytes) {
    if (out.size() - used < bytes) out.resize(std::max(out.size() * 2, used + bytes));
    return out.data() + used;
  };
  const auto put = [](char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  };
  std::string line;
  for (std::size_t i = begin; i < end; ++i) {
    const Catch& record = records[i];
    if (!PlainCsvField(record.name) || !PlainCsvField(record.date) ||
        !PlainCsvField(record.weight) || !PlainCsvField(record.note)) {
      line.clear();
      AppendCsvRecord(line, record);
      used = static_cast<std::size_t>(put(room(line.size()), line) - out.data());
      continue;
    }
    char* at = room(16 + record.name.size() + record.date.size() + record.weight.size() +
                    record.note.size() + 6);
    at = std::to_chars(at, at + 16, record.number).ptr;
    *at++ = ',';
    at = put(at, record.name);
    *at++ = ',';
    at = put(at, record.date);
    *at++ = ',';
    at = put(at, record.weight);
    *at++ = ',';
    at = put(at, record.note);
    *at++ = '\r';
    *at++ = '\n';
    used = static_cast<std::size_t>(at - out.data());
  }
  out.resize(used);
}

// The JSON objects of records [begin, end); `opening`: records[0] is the array's first element
// (else an earlier part wrote one).
void AppendJsonRows(std::string& out, const std::vector<Catch>& records, std::size_t begin,
                    std::size_t end, bool opening = true) {
  for (std::size_t i = begin; i < end; ++i) {
    const Catch& record = records[i];
    out += i == 0 && opening ? "\n" : ",\n";
    out += "  {\"number\": ";
    out += std::to_string(record.number);
    out += ", \"name\": ";
    AppendJsonText(out, record.name);
    out += ", \"date\": ";
    AppendJsonText(out, record.date);
    out += ", \"weight\": ";
    AppendJsonText(out, record.weight);
    out += ", \"note\": ";
    AppendJsonText(out, record.note);
    out += '}';
  }
}

// The file a path names once symbolic links are followed (the path itself when it is none, or
// when its last link points at nothing yet: then that name is the one created).
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
    if (length < 0) Fail("cannot read the link", at);
    link.resize(static_cast<std::size_t>(length));
    if (!link.empty() && link.front() == '/') {
      at = link;
    } else {
      const std::filesystem::path parent = std::filesystem::path(at).parent_path();
      at = (parent.empty() ? std::filesystem::path(link) : parent / link).string();
    }
  }
  errno = ELOOP;
  Fail("too many symbolic links:", path);
}

// Whether `name` is a temporary file of a write by a process that is no longer running:
// "." + a name + ".tmp-" + its pid + "-" + a number.
bool AbandonedTemporary(std::string_view name) {
  if (!name.starts_with('.')) return false;
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark < 2) return false;
  const std::string_view tail = name.substr(mark + kTemporaryMark.size());
  const std::size_t dash = tail.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tail.size()) return false;
  const auto digits = [](std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1))) return false;
  long pid = 0;
  const std::string_view pidText = tail.substr(0, dash);
  if (pidText.size() > 9) return false;
  std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void RemoveAbandonedTemporaries(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!AbandonedTemporary(name)) continue;
    struct stat info {};
    // Only this user's own regular files.
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    ::unlink(it->path().c_str());
  }
}

// A file replaced atomically: written to a temporary file beside it, which is renamed over it
// at Commit and removed otherwise.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path) : path_(path) {
    const std::string target = FollowLinks(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
      errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
      Fail("not a regular file:", path);
    }
    target_ = target;
    const std::filesystem::path file(target);
    const std::filesystem::path parent = file.parent_path();
    folder_ = parent.empty() ? std::filesystem::path(".") : parent;
    RemoveAbandonedTemporaries(folder_);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      temporary_ =
          (folder_ / ("." + file.filename().string() + std::string(kTemporaryMark) +
                      std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1))))
              .string();
      // 0666: the kernel takes the umask off, as for any new file.
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) Fail("cannot create a temporary file beside", path);
    if (exists) (void)::fchmod(fd_, existing.st_mode & 07777);
  }
  ~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(temporary_.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        Fail("cannot write", temporary_);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void Commit() {
    if (::fsync(fd_) != 0) Fail("cannot sync", temporary_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write", temporary_);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("cannot replace", path_);
    renamed_ = true;
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }

 private:
  std::string path_;
  std::string target_;
  std::filesystem::path folder_;
  std::string temporary_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

std::size_t ValidUtf8Prefix(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    // ASCII eight bytes at a time, then byte by byte, before a sequence is looked at.
    std::uint64_t word = 0;
    while (at + 8 <= text.size() &&
           (std::memcpy(&word, text.data() + at, 8), (word & 0x8080808080808080ull) == 0)) {
      at += 8;
    }
    if (at == text.size()) break;
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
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
    // Only one byte is dropped, so decoding can resume at the very next one. A cut-off E2 82
    // becomes two replacement characters, and the output can grow to three times the input.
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
  std::string out(kCsvHeader);
  AppendCsvRows(out, records, 0, records.size());
  return out;
}

std::string ToJson(const std::vector<Catch>& records) {
  std::string out = "[";
  out.reserve(records.size() * 70 + 4);
  AppendJsonRows(out, records, 0, records.size());
  out += records.empty() ? "]\n" : "\n]\n";
  return out;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

void ExportCatches(const std::string& path, const std::vector<Catch>& records, ExportFormat format,
                   const ExportProgress& progress) {
  constexpr std::size_t kPart = 16384;  // records per write
  const bool json = format == ExportFormat::kJson;
  AtomicFile file(path);
  std::string part = json ? "[" : std::string(kCsvHeader);
  for (std::size_t begin = 0; begin < records.size(); begin += kPart) {
    const std::size_t end = std::min(records.size(), begin + kPart);
    if (json) {
      AppendJsonRows(part, records, begin, end);
    } else {
      AppendCsvRows(part, records, begin, end);
    }
    file.Write(part);
    part.clear();
    if (progress) progress(static_cast<double>(end) / static_cast<double>(records.size()));
  }
  if (json) part += records.empty() ? "]\n" : "\n]\n";
  file.Write(part);
  file.Commit();
}

std::size_t CountRecords(const std::string& logFile) {
  std::error_code error;
  if (std::filesystem::symlink_status(logFile, error).type() ==
      std::filesystem::file_type::not_found) {
    return 0;
  }
  INIParser ini;
  ini.Open(logFile);
  std::size_t count = 0;
  ini.ForEachSectionName([&](std::string_view name) { count += RecordNumberOf(name) != 0; });
  ini.Close();
  return count;
}

std::size_t ExportLog(const std::string& logFile, const std::string& path, ExportFormat format,
                      const ExportProgress& progress) {
  constexpr std::size_t kPart = 16384;  // records per write
  const bool json = format == ExportFormat::kJson;
  std::error_code error;
  const bool missing = std::filesystem::symlink_status(logFile, error).type() ==
                       std::filesystem::file_type::not_found;
  INIParser ini;
  // The records' numbers in ascending order (the section of a number is "record" + it).
  std::vector<std::int32_t> numbers;
  if (!missing) {
    ini.Open(logFile);
    ini.ForEachSectionName([&](std::string_view name) {
      if (const std::int32_t number = RecordNumberOf(name); number != 0) numbers.push_back(number);
    });
    if (!std::is_sorted(numbers.begin(), numbers.end()))
      std::stable_sort(numbers.begin(), numbers.end());
  }
  AtomicFile file(path);
  std::string part = json ? "[" : std::string(kCsvHeader);
  std::vector<Catch> records;
  records.reserve(std::min(kPart, numbers.size()));
  for (std::size_t begin = 0; begin < numbers.size(); begin += kPart) {
    const std::size_t end = std::min(numbers.size(), begin + kPart);
    records.clear();
    for (std::size_t i = begin; i < end; ++i) {
      const std::string section = "record" + std::to_string(numbers[i]);
      records.push_back(
          Catch{numbers[i], ini.ReadValue(section, "Name", ""), ini.ReadValue(section, "Date", ""),
                ini.ReadValue(section, "Weight", ""), ini.ReadValue(section, "Note", "")});
    }
    if (json) {
      AppendJsonRows(part, records, 0, records.size(), begin == 0);
    } else {
      AppendCsvRows(part, records, 0, records.size());
    }
    file.Write(part);
    part.clear();
    if (progress) progress(static_cast<double>(end) / static_cast<double>(numbers.size()));
  }
  if (!missing) ini.Close();  // nothing was written to the log: closing writes nothing
  if (json) part += numbers.empty() ? "]\n" : "\n]\n";
  file.Write(part);
  file.Commit();
  return numbers.size();
}

}  // namespace creel::logbook
