/*
 * Reads CSV text into catches to add, and gives up on the whole input at a fault instead of
 * skipping the bad row. ReadCatchCsv loads a file under a size limit and hands the bytes to
 * ParseCatchCsv, which strips the byte-order mark, locates the first badly encoded byte and then
 * drives a RecordReader line by line. The reader's position and line number advance together, one
 * line for each call of Next, so that faults carry the right line. Faults in the content leave
 * through Refuse with a line number, faults of the file through FailWhole without one.
 */
#include "logbook/catch_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "logbook/catch_export.h"

namespace creel::logbook {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::array<std::string_view, 4> kHeader = {"number", "name", "date", "weight"};

[[noreturn]] void Refuse(std::size_t line, ImportProblem problem, const std::string& why) {
  throw ImportError(line, problem, "line " + std::to_string(line) + ": " + why);
}

// Reads one line's fields (one CSV record) starting at `at`; moves `at` past its line end.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  [[nodiscard]] bool AtEnd() const noexcept { return at_ >= text_.size(); }
  [[nodiscard]] std::size_t Line() const noexcept { return line_; }
  // Only line ends (CR LF or LF) are left.
  [[nodiscard]] bool OnlyEmptyLinesLeft() const noexcept {
    return text_.substr(at_).find_first_not_of("\r\n") == std::string_view::npos;
  }

  // Returns one line's fields. A comma at the very end of the text still yields a last, empty
  // field, because Field then runs once more with nothing left to read.
  std::vector<std::string> Next() {
    std::vector<std::string> fields;
    while (true) {
      fields.push_back(Field());
      if (AtEnd()) break;
      const char c = text_[at_];
      if (c == ',') {
        ++at_;
        // Stops a line of endless commas from filling memory. Exactly five fields still get
        // through here, and ParseCatchCsv refuses them by their count.
        if (fields.size() > kHeader.size())
          Refuse(line_, ImportProblem::kColumnCount, "too many columns");
        continue;
      }
      EndOfLine();
      break;
    }
    ++line_;
    return fields;
  }

 private:
  void EndOfLine() {
    if (text_[at_] == '\n') {
      ++at_;
    } else if (text_.substr(at_, 2) == "\r\n") {
      at_ += 2;
    } else {
      Refuse(line_, ImportProblem::kLineBreak, "a carriage return inside a value");
    }
  }

  std::string Field() {
    std::string value;
    if (!AtEnd() && text_[at_] == '"') {
      ++at_;
      while (true) {
        if (AtEnd()) Refuse(line_, ImportProblem::kQuote, "a quoted value is not closed");
        const char c = text_[at_++];
        if (c == '"') {
          // Two quotes in a row stand for one: "a""b" gives a"b. A single quote ends the value.
          if (!AtEnd() && text_[at_] == '"') {
            value += '"';
            ++at_;
            continue;
          }
          break;
        }
        // Refusing line breaks even inside quotes keeps one record to one line, which the counting
        // in line_ relies on.
        if (c == '\r' || c == '\n')
          Refuse(line_, ImportProblem::kLineBreak, "a line break inside a value");
        value += c;
      }
      if (!AtEnd() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') {
        Refuse(line_, ImportProblem::kQuote, "text after a closing quote");
      }
      return value;
    }
    // find_first_of gives npos when no delimiter follows, and the minimum turns that into the end
    // of the text.
    const std::size_t end = std::min(text_.find_first_of(",\r\n", at_), text_.size());
    value.assign(text_.substr(at_, end - at_));
    at_ = end;
    if (value.find('"') != std::string::npos)
      Refuse(line_, ImportProblem::kQuote, "a quote inside an unquoted value");
    return value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// Undoes the export's guard by dropping one apostrophe: '=1 becomes =1, and ''x becomes 'x.
std::string WithoutGuard(std::string text) {
  if (!text.empty() && text.front() == '\'') text.erase(0, 1);
  return text;
}

// Counts the line feeds before `position`, which must not exceed the text's size. This agrees with
// the reader's line number, since the reader refuses a carriage return that has no line feed after
// it.
std::size_t LineOf(std::string_view text, std::size_t position) {
  return 1 + static_cast<std::size_t>(std::count(
                 text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
}

// An `error` of 0 means that no system call failed, and the message then ends after the path.
[[noreturn]] void FailWhole(ImportError::Whole whole, const std::string& what,
                            const std::string& path, int error) {
  throw ImportError(
      whole, what + " " + path + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace

std::vector<NewCatch> ParseCatchCsv(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  // The first byte that is not valid UTF-8 or is a NUL, and its line: every line before it is
  // read first, so that an earlier fault of another kind is the one reported.
  const std::size_t bad = std::min(ValidUtf8Prefix(text), std::min(text.find('\0'), text.size()));
  const std::size_t badLine = bad < text.size() ? LineOf(text, bad) : 0;
  const auto checkEncoding = [&](std::size_t line) {
    if (badLine != 0 && badLine <= line) {
      Refuse(badLine, ImportProblem::kEncoding,
             text[bad] == '\0' ? "a NUL byte" : "text that is not valid UTF-8");
    }
  };
  std::vector<NewCatch> catches;
  RecordReader reader(text);
  if (reader.AtEnd()) Refuse(1, ImportProblem::kHeader, "the file is empty");
  checkEncoding(1);
  const std::vector<std::string> header = reader.Next();
  if (!std::equal(header.begin(), header.end(), kHeader.begin(), kHeader.end())) {
    Refuse(1, ImportProblem::kHeader, "the first line is not \"number,name,date,weight\"");
  }
  while (!reader.AtEnd() && !reader.OnlyEmptyLinesLeft()) {
    const std::size_t line = reader.Line();
    // Runs before Next, so a badly encoded line is reported as such and not for its columns or
    // quotes.
    checkEncoding(line);
    std::vector<std::string> fields = reader.Next();
    if (fields.size() != kHeader.size()) {
      Refuse(
          line, ImportProblem::kColumnCount,
          std::to_string(fields.size()) + " columns instead of " + std::to_string(kHeader.size()));
    }
    // fields[0], the number, is left out. The column check above must come first, as it makes
    // these indexes valid.
    NewCatch entry{WithoutGuard(std::move(fields[1])), WithoutGuard(std::move(fields[2])),
                   WithoutGuard(std::move(fields[3]))};
    if (entry.name.empty()) Refuse(line, ImportProblem::kEmptyName, "the name is empty");
    catches.push_back(std::move(entry));
  }
  if (badLine != 0) checkEncoding(badLine);
  if (catches.empty()) Refuse(2, ImportProblem::kNoRows, "no catches after the header");
  return catches;
}

std::vector<NewCatch> ReadCatchCsv(const std::string& path, std::uintmax_t limit) {
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the file type is checked
  // only afterwards, on the open descriptor, so the check and the reads concern the same file.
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
  if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    FailWhole(ImportError::Whole::kTooLarge,
              "larger than " + std::to_string(limit) + " bytes:", path, 0);
  }
  std::string text;
  // The spare byte lets an unchanged file reach its end with room left, so the next read returns 0
  // and the buffer need not grow.
  text.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == text.size()) {
      // The file grew while it was read: read on, up to the limit.
      if (text.size() > limit) {
        FailWhole(ImportError::Whole::kTooLarge,
                  "larger than " + std::to_string(limit) + " bytes:", path, 0);
      }
      // Growth stops at limit + 1, and filling that last byte proves the file too large. With a
      // limit of 10 and a first size of 4, the buffer goes 5, 10, 11; an 11th byte leads to the
      // refusal above.
      text.resize(std::min<std::uintmax_t>(text.size() * 2, limit + 1));
    }
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      FailWhole(ImportError::Whole::kUnreadable, "cannot read", path, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return ParseCatchCsv(text);
}

}  // namespace creel::logbook
