#include "logbook/catch_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "logbook/catch_export.h"
#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_text.h"

namespace creel::logbook {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::array<std::string_view, 5> kHeader = {"number", "name", "date", "weight", "note"};
constexpr std::size_t kPlainColumns = 4;
constexpr std::string_view kEllipsis = "…";
constexpr std::size_t kHeaderCharacters = 16;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::int64_t kLargestNumber = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void Refuse(std::size_t line, ImportProblem problem, const std::string& why) {
  throw ImportError(line, problem, "line " + std::to_string(line) + ": " + why);
}

// An `error` of 0 means that no system call failed, and the message then ends after the path.
[[noreturn]] void FailWhole(ImportError::Whole whole, const std::string& what,
                            const std::string& path, int error) {
  throw ImportError(
      whole, what + " " + path + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

// The first position at or after `from` of a byte that `stops` marks, or text.size().
template <std::size_t N>
std::size_t FindAny(std::string_view text, std::size_t from, const std::array<bool, N>& stops) {
  static_assert(N == 256);
  while (from < text.size() && !stops[static_cast<unsigned char>(text[from])]) ++from;
  return from;
}

constexpr std::array<bool, 256> StopsAt(std::string_view bytes) {
  std::array<bool, 256> stops{};
  for (const char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}
// A value ends at its separator: "," (the export's), or ";" or a tab, which spreadsheets write
// where "," is the decimal mark.
constexpr std::array<bool, 256> kUnquotedStops = StopsAt(",\"\r");
constexpr std::array<bool, 256> kUnquotedStopsSemicolon = StopsAt(";\"\r");
constexpr std::array<bool, 256> kUnquotedStopsTab = StopsAt("\t\"\r");
constexpr std::array<bool, 256> kQuotedStops = StopsAt("\"\r");
constexpr std::array<bool, 256> kLineBreaks = StopsAt("\r\n");

// The code points of valid UTF-8 text: the bytes that do not continue a sequence.
std::size_t CodePoints(std::string_view text) noexcept {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// One field's text as it is read: the export's leading "'" dropped, and no more than `most`
// code points kept (then "…" after them).
class FieldText {
 public:
  void Reset(std::size_t most) {
    text_.clear();
    most_ = most;
    characters_ = 0;
    exact_ = false;
    first_ = true;
    cut_ = false;
  }
  void Append(std::string_view piece) {
    if (piece.empty()) return;
    if (first_) {
      first_ = false;
      if (piece.front() == '\'') piece.remove_prefix(1);
    }
    if (cut_) return;
    if (!exact_ && text_.size() + piece.size() <= most_) {
      // Within the limit in bytes, so in characters too: counted only once it comes near.
      text_.append(piece);
      return;
    }
    if (!exact_) {
      characters_ = CodePoints(text_);
      exact_ = true;
    }
    const std::size_t characters = CodePoints(piece);
    if (characters_ + characters <= most_) {
      text_.append(piece);
      characters_ += characters;
      return;
    }
    // Keep code points up to the limit, then mark the cut.
    std::size_t at = 0;
    while (at < piece.size()) {
      const bool starts = (static_cast<unsigned char>(piece[at]) & 0xC0) != 0x80;
      if (starts && characters_ == most_) break;
      if (starts) ++characters_;
      ++at;
    }
    text_.append(piece.substr(0, at));
    text_.append(kEllipsis);
    cut_ = true;
  }
  [[nodiscard]] std::string_view Text() const noexcept { return text_; }
  [[nodiscard]] bool Cut() const noexcept { return cut_; }

 private:
  std::string text_;
  std::size_t most_ = 0;
  std::size_t characters_ = 0;  // the characters kept, once exact_
  bool exact_ = false;
  bool first_ = true;
  bool cut_ = false;
};

// Reads a file's lines one at a time (each whole: a value never holds a line break) and turns
// them into rows.
class CsvLines {
 public:
  explicit CsvLines(ImportFile& out) : out_(out) {}

  // One line without its LF; `lf`: it ended with one (else it is the last of the file).
  void Line(std::string_view line, bool lf) {
    const std::size_t number = ++line_;
    if (lf && line.ends_with('\r')) line.remove_suffix(1);
    if (number == 1) {
      Header(line);
      return;
    }
    if (line.find_first_not_of('\r') == std::string_view::npos) {
      // Empty lines are ignored at the end of the file only: the first one is remembered.
      if (blankLine_ == 0) {
        blankLine_ = number;
        blankHasReturn_ = !line.empty();
      }
      return;
    }
    if (blankLine_ != 0) {
      if (blankHasReturn_)
        Refuse(blankLine_, ImportProblem::kLineBreak, "a carriage return inside a value");
      Refuse(blankLine_, ImportProblem::kColumnCount,
             "1 columns instead of " + std::to_string(columns_));
    }
    CheckEncoding(line, number);
    const std::size_t fields = Fields(line, lf, number, columns_);
    if (fields != columns_) {
      Refuse(number, ImportProblem::kColumnCount,
             std::to_string(fields) + " columns instead of " + std::to_string(columns_));
    }
    const CatchTexts row{fields_[1].Text(), fields_[2].Text(), fields_[3].Text(),
                         columns_ > kPlainColumns ? fields_[4].Text() : std::string_view()};
    out_.rows.Add(row);
    bool cut = false;
    for (std::size_t i = 1; i < columns_; ++i) cut = cut || fields_[i].Cut();
    if (cut) ++out_.cut;
  }

  void End() {
    if (line_ == 0) Refuse(1, ImportProblem::kHeader, "the file is empty");
    if (out_.rows.Empty()) Refuse(2, ImportProblem::kNoRows, "no catches after the header");
  }

 private:
  static void CheckEncoding(std::string_view line, std::size_t number) {
    const std::size_t bad = std::min(ValidUtf8Prefix(line), std::min(line.find('\0'), line.size()));
    if (bad < line.size()) {
      Refuse(number, ImportProblem::kEncoding,
             line[bad] == '\0' ? "a NUL byte" : "text that is not valid UTF-8");
    }
  }

  void Header(std::string_view line) {
    CheckEncoding(line, 1);
    // The header's names are plain words: its first separator is the file's.
    const std::size_t first = line.find_first_of(",;\t");
    if (first != std::string_view::npos && line[first] == ';') {
      separator_ = ';';
      unquoted_ = &kUnquotedStopsSemicolon;
    } else if (first != std::string_view::npos && line[first] == '\t') {
      separator_ = '\t';
      unquoted_ = &kUnquotedStopsTab;
    }
    const std::size_t fields = Fields(line, true, 1, kHeader.size());
    bool same = fields == kPlainColumns || fields == kHeader.size();
    for (std::size_t i = 0; same && i < fields; ++i) same = fields_[i].Text() == kHeader[i];
    if (!same)
      Refuse(1, ImportProblem::kHeader, "the first line is not \"number,name,date,weight\"");
    columns_ = fields;
  }

  // Splits one line into fields_; gives how many. More than `most` fields is refused.
  std::size_t Fields(std::string_view line, bool lf, std::size_t number, std::size_t most) {
    std::size_t at = 0;
    std::size_t count = 0;
    while (true) {
      if (count == most) Refuse(number, ImportProblem::kColumnCount, "too many columns");
      FieldText& field = fields_[count++];
      const std::size_t index = count - 1;
      // The number column is not used: nothing of it is kept (a header's names are short).
      field.Reset(number == 1  ? kHeaderCharacters
                  : index == 0 ? 0
                  : index == 4 ? kMaxImportedNoteCharacters
                               : kMaxImportedCharacters);
      if (at < line.size() && line[at] == '"') {
        ++at;
        while (true) {
          const std::size_t stop = FindAny(line, at, kQuotedStops);
          if (stop == line.size()) {
            if (lf) Refuse(number, ImportProblem::kLineBreak, "a line break inside a value");
            Refuse(number, ImportProblem::kQuote, "a quoted value is not closed");
          }
          if (line[stop] == '\r')
            Refuse(number, ImportProblem::kLineBreak, "a line break inside a value");
          field.Append(line.substr(at, stop - at));
          at = stop + 1;
          if (at < line.size() && line[at] == '"') {
            field.Append("\"");
            ++at;
            continue;
          }
          break;
        }
        if (at < line.size() && line[at] != separator_) {
          if (line[at] == '\r')
            Refuse(number, ImportProblem::kLineBreak, "a carriage return inside a value");
          Refuse(number, ImportProblem::kQuote, "text after a closing quote");
        }
      } else {
        const std::size_t stop = FindAny(line, at, *unquoted_);
        if (stop < line.size() && line[stop] == '"')
          Refuse(number, ImportProblem::kQuote, "a quote inside an unquoted value");
        if (stop < line.size() && line[stop] == '\r')
          Refuse(number, ImportProblem::kLineBreak, "a carriage return inside a value");
        field.Append(line.substr(at, stop - at));
        at = stop;
      }
      if (at >= line.size()) return count;
      ++at;  // the separator
    }
  }

  ImportFile& out_;
  std::array<FieldText, kHeader.size()> fields_;
  std::size_t line_ = 0;
  std::size_t columns_ = kPlainColumns;
  char separator_ = ',';  // set by the header
  const std::array<bool, 256>* unquoted_ = &kUnquotedStops;
  std::size_t blankLine_ = 0;  // the first of the empty lines read since the last row
  bool blankHasReturn_ = false;
};

// Feeds a text given in blocks to CsvLines, line by line.
class LineSplitter {
 public:
  explicit LineSplitter(CsvLines& lines) : lines_(lines) {}

  void Block(std::string_view block) {
    if (first_) {
      first_ = false;
      if (block.starts_with(kBom)) block.remove_prefix(kBom.size());
    }
    while (!block.empty()) {
      const void* found = std::memchr(block.data(), '\n', block.size());
      if (found == nullptr) {
        carry_.append(block);
        return;
      }
      const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - block.data());
      if (carry_.empty()) {
        lines_.Line(block.substr(0, length), true);
      } else {
        carry_.append(block.substr(0, length));
        lines_.Line(carry_, true);
        carry_.clear();
      }
      block.remove_prefix(length + 1);
    }
  }

  void End() {
    if (!carry_.empty()) lines_.Line(carry_, false);
    carry_ = {};
    lines_.End();
  }

 private:
  CsvLines& lines_;
  std::string carry_;  // the start of a line that continues in the next block
  bool first_ = true;
};

void AppendLength(std::string& out, std::size_t length) {
  while (length >= 0x80) {
    out.push_back(static_cast<char>((length & 0x7F) | 0x80));
    length >>= 7;
  }
  out.push_back(static_cast<char>(length));
}

// The digits of the numbers first..last together.
std::uintmax_t DigitsOfRange(std::int64_t first, std::int64_t last) {
  std::uintmax_t digits = 0;
  std::int64_t low = 1;
  for (std::size_t width = 1; width <= 19 && low <= last; ++width, low *= 10) {
    const std::int64_t high = low > std::numeric_limits<std::int64_t>::max() / 10
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : low * 10 - 1;
    const std::int64_t from = std::max(first, low);
    const std::int64_t to = std::min(last, high);
    if (from <= to) digits += static_cast<std::uintmax_t>(to - from + 1) * width;
  }
  return digits;
}

// The bytes the rows' new sections take when the store writes them, numbered from `first`:
// "\n[recordN]\nName=…\nDate=…\nWeight=…\n", and "Note=…\n" when there is a note.
std::uintmax_t SectionBytes(std::int64_t first, const ImportRows& rows) {
  if (rows.Empty()) return 0;
  constexpr std::size_t kFixed = std::string_view("\n[record]\nName=\nDate=\nWeight=\n").size();
  constexpr std::size_t kNote = std::string_view("Note=\n").size();
  const auto count = static_cast<std::int64_t>(rows.Count());
  return rows.TextBytes() + static_cast<std::uintmax_t>(count) * kFixed + rows.Notes() * kNote +
         DigitsOfRange(first, first + count - 1);
}

bool HoldsLineBreak(std::string_view text) noexcept {
  return FindAny(text, 0, kLineBreaks) < text.size();
}

// How the counter of the log's text changes: its line is replaced, a new section is added after
// the records, or the text is not in the form the store itself writes (a hand-edited file) and
// the store makes the change.
struct CounterPlan {
  enum class Kind { kReplaceLine, kAddSection, kThroughStore } kind = Kind::kThroughStore;
  std::size_t begin = 0;  // kReplaceLine: the counter's line, without its LF
  std::size_t end = 0;
};

CounterPlan PlanCounter(std::string_view text) {
  CounterPlan plan;
  if (text.find('\r') != std::string_view::npos || (!text.empty() && text.back() != '\n'))
    return plan;
  bool inCounter = false;
  std::size_t headers = 0;
  std::size_t counters = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    const auto first = line.empty() ? 0U : static_cast<unsigned char>(line.front());
    if (first == '[' || first <= ' ' || first >= 0x80) {
      const std::string_view trimmed = ini_detail::Trim(line);
      if (const auto name = ini_detail::ParseSectionName(trimmed)) {
        if (trimmed.size() != line.size()) return plan;  // a header with white space around it
        inCounter = *name == "rawdata";
        if (inCounter && ++headers > 1) return plan;
        at = end + 1;
        continue;
      }
    }
    std::string_view key;
    std::string_view value;
    if (inCounter && ini_detail::ParseKeyValuePair(line, key, value) && key == "count") {
      if (++counters > 1) return plan;
      plan.begin = at;
      plan.end = end;
    }
    at = end + 1;
  }
  if (headers == 0) {
    plan.kind = CounterPlan::Kind::kAddSection;
  } else if (counters == 1) {
    plan.kind = CounterPlan::Kind::kReplaceLine;
  }
  return plan;
}

// What tells a file's content changed: its identity, size and time of change.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  std::int64_t changed = 0;  // nanoseconds
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

[[noreturn]] void RefuseLogSize(std::uintmax_t bytes) {
  throw ImportError(ImportError::Whole::kLogTooLarge,
                    "the catch log would grow to " + std::to_string(bytes) +
                        " bytes, more than the " + std::to_string(ini_detail::kMaxDocumentBytes) +
                        " bytes the store reads back");
}

// What appending the rows to the open log costs: the first number and the file's new size.
struct AppendPlan {
  std::int64_t first = 0;
  CounterPlan counter;
  std::string counterLine;  // "count=N"
  std::uintmax_t addedBytes = 0;
  std::uintmax_t totalBytes = 0;
};

AppendPlan PlanAppend(INIParser& ini, const ImportRows& rows) {
  AppendPlan plan;
  plan.first = HighestRecordNumber(ini) + 1;
  if (plan.first + static_cast<std::int64_t>(rows.Count()) - 1 > kLargestNumber) {
    throw NumbersExhausted(
        "the catch log has only " + std::to_string(kLargestNumber - plan.first + 1) +
        " free record numbers left, " + std::to_string(rows.Count()) + " are needed");
  }
  const std::int64_t last = plan.first + static_cast<std::int64_t>(rows.Count()) - 1;
  const std::optional<std::string>& text = ini.iniString();
  const std::string_view old = text ? std::string_view(*text) : std::string_view();
  plan.counter = PlanCounter(old);
  plan.counterLine = "count=" + std::to_string(last);
  plan.addedBytes = SectionBytes(plan.first, rows);
  switch (plan.counter.kind) {
    case CounterPlan::Kind::kReplaceLine:
      plan.totalBytes = old.size() - (plan.counter.end - plan.counter.begin) +
                        plan.counterLine.size() + plan.addedBytes;
      break;
    case CounterPlan::Kind::kAddSection:
      plan.totalBytes = old.size() + plan.addedBytes + std::string_view("\n[rawdata]\n\n").size() +
                        plan.counterLine.size();
      break;
    case CounterPlan::Kind::kThroughStore:
      // The store may also rewrite the old lines in its own form: a margin for the counter.
      plan.totalBytes = old.size() + plan.addedBytes + 64;
      break;
  }
  return plan;
}

}  // namespace

void ImportRows::Add(const CatchTexts& row) {
  for (const std::string_view text : {row.name, row.date, row.weight, row.note}) {
    AppendLength(packed_, text.size());
    packed_.append(text);
    textBytes_ += text.size();
  }
  if (!row.note.empty()) ++notes_;
  ++count_;
}

std::string_view ImportRows::Take(std::size_t& at) const noexcept {
  std::size_t length = 0;
  unsigned shift = 0;
  while (true) {
    const auto byte = static_cast<unsigned char>(packed_[at++]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
    shift += 7;
  }
  const std::string_view text(packed_.data() + at, length);
  at += length;
  return text;
}

std::vector<NewCatch> ImportRows::ToCatches() const {
  std::vector<NewCatch> catches;
  catches.reserve(count_);
  ForEach([&](const CatchTexts& row) {
    catches.push_back(NewCatch{std::string(row.name), std::string(row.date),
                               std::string(row.weight), std::string(row.note)});
  });
  return catches;
}

ImportFile ParseImportText(std::string_view text) {
  ImportFile out;
  CsvLines lines(out);
  LineSplitter splitter(lines);
  splitter.Block(text);
  splitter.End();
  return out;
}

ImportFile ReadImportFile(const std::string& path, const ImportProgress& progress,
                          std::uintmax_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) FailWhole(ImportError::Whole::kUnreadable, "cannot open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    FailWhole(ImportError::Whole::kUnreadable, "cannot read", path, errno);
  if (!S_ISREG(info.st_mode))
    FailWhole(ImportError::Whole::kNotRegular, "not a regular file:", path, 0);
  const auto tooLarge = [&] {
    FailWhole(ImportError::Whole::kTooLarge,
              "larger than " + std::to_string(limit) + " bytes:", path, 0);
  };
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > limit) tooLarge();
  ImportFile out;
  // The packed rows take about the file's size: one allocation instead of a doubling series.
  out.rows.Reserve(static_cast<std::size_t>(size) + static_cast<std::size_t>(size / 8) + 64);
  CsvLines lines(out);
  LineSplitter splitter(lines);
  std::string block(kBlockBytes, '\0');
  std::uintmax_t read = 0;
  while (true) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      FailWhole(ImportError::Whole::kUnreadable, "cannot read", path, errno);
    }
    if (got == 0) break;
    read += static_cast<std::uintmax_t>(got);
    if (read > limit) tooLarge();  // the file grew while it was read
    splitter.Block(std::string_view(block.data(), static_cast<std::size_t>(got)));
    if (progress) progress(size == 0 ? 1.0 : std::min(1.0, static_cast<double>(read) / size));
  }
  splitter.End();
  return out;
}

std::vector<NewCatch> ParseCatchCsv(std::string_view text) {
  return ParseImportText(text).rows.ToCatches();
}

std::vector<NewCatch> ReadCatchCsv(const std::string& path, std::uintmax_t limit) {
  return ReadImportFile(path, {}, limit).rows.ToCatches();
}

std::uintmax_t LogBytesAfterImport(const std::string& logFile, const ImportRows& rows) {
  INIParser ini;
  ini.Open(logFile);
  const std::uintmax_t bytes = PlanAppend(ini, rows).totalBytes;
  ini.Close();
  return bytes;
}

void CheckLogRoom(const std::string& logFile, const ImportRows& rows) {
  const std::uintmax_t bytes = LogBytesAfterImport(logFile, rows);
  if (bytes > ini_detail::kMaxDocumentBytes) RefuseLogSize(bytes);
}

std::int32_t AppendImport(const std::string& logFile, const ImportRows& rows,
                          const ImportProgress& progress) {
  INIParser ini;
  ini.Open(logFile);
  const FileStamp opened = StampOf(logFile);
  AppendPlan plan = PlanAppend(ini, rows);
  if (rows.Empty()) {
    ini.Close();
    return static_cast<std::int32_t>(std::min(plan.first, kLargestNumber));
  }
  if (plan.totalBytes > ini_detail::kMaxDocumentBytes) RefuseLogSize(plan.totalBytes);
  const auto tell = [&](std::size_t done) {
    if (progress) progress(static_cast<double>(done) / static_cast<double>(rows.Count()));
  };
  constexpr std::size_t kStep = 1 << 16;  // rows between two progress reports

  if (plan.counter.kind == CounterPlan::Kind::kThroughStore) {
    // A text the store must rewrite in its own form: every value through the store (its cache;
    // the file changes only at Close, in one replace, and a throw leaves it unflushed).
    std::int64_t number = plan.first;
    std::size_t done = 0;
    rows.ForEach([&](const CatchTexts& row) {
      const std::string section = "record" + std::to_string(number++);
      ini.WriteValue(section, "Name", row.name);
      ini.WriteValue(section, "Date", row.date);
      ini.WriteValue(section, "Weight", row.weight);
      if (!row.note.empty()) ini.WriteValue(section, "Note", row.note);
      if (++done % kStep == 0) tell(done);
    });
    ini.WriteValue("rawdata", "count", static_cast<std::int32_t>(number - 1));
    tell(rows.Count());
    ini.Close();
    return static_cast<std::int32_t>(plan.first);
  }

  // The new sections as the store writes them, after the old text, whose only change is the
  // counter: one replace of the whole text under the store's lock, without the store's table.
  // The exact size is known: each row's bytes are copied straight into place (a row that
  // would not fit is a fault of the plan, refused before anything is written).
  std::string added(static_cast<std::size_t>(plan.addedBytes), '\0');
  char* at = added.data();
  char* const end = added.data() + added.size();
  const auto put = [&](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  std::int64_t number = plan.first;
  std::size_t done = 0;
  rows.ForEach([&](const CatchTexts& row) {
    if (HoldsLineBreak(row.name) || HoldsLineBreak(row.date) || HoldsLineBreak(row.weight) ||
        HoldsLineBreak(row.note)) {
      throw std::invalid_argument("an imported text holds a line break");
    }
    char digits[24];
    const std::string_view numberText(
        digits, static_cast<std::size_t>(
                    std::to_chars(digits, digits + sizeof digits, number++).ptr - digits));
    const std::size_t need = 30 + numberText.size() + row.name.size() + row.date.size() +
                             row.weight.size() + (row.note.empty() ? 0 : 6 + row.note.size());
    if (static_cast<std::size_t>(end - at) < need)
      throw std::logic_error("the import's sections outgrew their planned size");
    put("\n[record");
    put(numberText);
    put("]\nName=");
    put(row.name);
    put("\nDate=");
    put(row.date);
    put("\nWeight=");
    put(row.weight);
    if (!row.note.empty()) {
      put("\nNote=");
      put(row.note);
    }
    put("\n");
    if (++done % kStep == 0) tell(done);
  });
  if (at != end) throw std::logic_error("the import's sections do not fill their planned size");
  const std::string counterSection = "\n[rawdata]\n" + plan.counterLine + "\n";
  tell(rows.Count());
  const std::optional<std::string>& text = ini.iniString();
  const std::string_view old = text ? std::string_view(*text) : std::string_view();
  std::vector<std::string_view> pieces;
  if (plan.counter.kind == CounterPlan::Kind::kReplaceLine) {
    pieces = {old.substr(0, plan.counter.begin), plan.counterLine, old.substr(plan.counter.end),
              added};
  } else {
    pieces = {old, added, counterSection};
  }
  // Stores of this process do not wait for each other: a save made meanwhile by one of them
  // (the window's, say) would be lost under the new text, so the import gives way to it.
  if (StampOf(logFile) != opened) {
    throw std::system_error(EBUSY, std::generic_category(),
                            "the catch log " + logFile + " changed while the import was prepared");
  }
  // The store replaces its file with the pieces (which view its own text) under its lock.
  ini.ReplaceTextAndClose(pieces);
  return static_cast<std::int32_t>(plan.first);
}

}  // namespace creel::logbook
