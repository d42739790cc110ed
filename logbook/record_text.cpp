/*
 * Works on the raw text of a catch log, so that one record can be found, read or changed while the
 * bytes around it stay as they are. FindBlock gives the byte range of a record's section;
 * ReadBlock and RewriteKeys take the text of such a block, and Splice turns edits, given as ranges
 * of the whole text, into the pieces of the new one. Escape and Unescape carry arbitrary bytes
 * through a one-line value and back. Lines, headers and keys are split by the store's own
 * ini_detail helpers, so both agree on where a section begins. ReadRecord alone asks the parser
 * for values.
 */
#include "logbook/record_text.h"

#include <algorithm>
#include <stdexcept>

#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_text.h"

namespace creel::logbook::detail {
namespace {

bool IsBreak(char c) noexcept { return c == '\n' || c == '\r'; }

// The offset just past the line break that ends the line starting at `from` (or the text's end).
std::size_t PastLine(std::string_view text, std::size_t from) noexcept {
  ini_detail::LineReader lines(text.substr(from));
  std::string_view line;
  if (!lines.Next(line)) return text.size();
  // What is left unread is a suffix of the text, so its size gives the offset in the whole text,
  // whatever kind of line break was passed.
  return text.size() - lines.Rest().size();
}

// The section name of the header line that starts at `at`, or none.
std::optional<std::string_view> HeaderAt(std::string_view text, std::size_t at) noexcept {
  ini_detail::LineReader lines(text.substr(at));
  std::string_view line;
  if (!lines.Next(line)) return std::nullopt;
  return ini_detail::ParseSectionName(ini_detail::Trim(line));
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Catch ReadRecord(INIParser& ini, std::int32_t number) {
  const std::string section = RecordSection(number);
  return Catch{number, ini.ReadValue(section, "Name", ""), ini.ReadValue(section, "Date", ""),
               ini.ReadValue(section, "Weight", ""), ini.ReadValue(section, "Note", "")};
}

// Where the block of the header at `headerStart` begins: blank lines directly above a header
// belong to it, not to the section before. In "a=1\n\n[record2]" the header is at 5, the walk back
// stops at 3, and the result is 4, just past the break that ends "a=1". A line holding spaces is
// not blank here and stops the walk. The result is never below `floor`.
std::size_t BlockStart(std::string_view text, std::size_t headerStart, std::size_t floor) noexcept {
  std::size_t p = headerStart;
  while (p > floor && IsBreak(text[p - 1])) --p;
  if (p == headerStart || p == floor) return p;
  // p follows the last byte of a line that is not blank: its own line break stays with it.
  if (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') return p + 2;
  return p + 1;
}

// The range runs from the blank lines above the section's header to those above the next header,
// or to the end of the text. None when there is no text or no such section.
std::optional<Block> FindBlock(const INIParser& ini, std::string_view section) {
  const std::optional<std::string>& stored = ini.iniString();
  if (!stored || !ini.IsSectionExists(section)) return std::nullopt;
  const std::string_view text = *stored;
  Block block;
  std::size_t headerStart = 0;
  std::size_t nextHeader = text.size();
  if (const auto span = ini.SectionSpan(section)) {
    headerStart = span->first;
    nextHeader = span->second;
    if (nextHeader < text.size()) {
      if (const auto name = HeaderAt(text, nextHeader)) block.next = std::string(*name);
    }
  } else {
    // The store's own rules, line by line: the first header of the name defines the section.
    ini_detail::LineReader lines(text);
    std::string_view line;
    bool found = false;
    bool haveNext = false;
    while (true) {
      // Taken before Next moves on, so it is the offset of the line about to be read.
      const std::size_t start = text.size() - lines.Rest().size();
      if (!lines.Next(line)) break;
      const auto name = ini_detail::ParseSectionName(ini_detail::Trim(line));
      if (!name) continue;
      if (!found) {
        if (*name == section) {
          found = true;
          headerStart = start;
        }
        continue;
      }
      // Only the first header after the section ends it; the walk still goes on, to learn whether
      // the same name comes again.
      if (!haveNext) {
        haveNext = true;
        nextHeader = start;
        block.next = std::string(*name);
      }
      if (*name == section) {
        block.repeated = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  block.first = BlockStart(text, headerStart, 0);
  // The floor is the end of the section's own header line, so a section without keys still keeps
  // that line whole.
  block.second = nextHeader < text.size()
                     ? BlockStart(text, nextHeader, PastLine(text, headerStart))
                     : text.size();
  return block;
}

// Copies the block line by line, replacing or dropping the lines whose key has a change. Only the
// first line of a changed key gets the new value; later ones of that key are copied as they stand.
// A change whose key was not met is added only if it has a value and its `add` is set.
std::string RewriteKeys(std::string_view block, const std::vector<KeyChange>& changes) {
  std::string out;
  out.reserve(block.size() + 64);
  std::vector<bool> done(changes.size(), false);
  // New keys go here, ahead of any blank lines that end the block: adding Note=x to
  // "Name=Bass\n\n" gives "Name=Bass\nNote=x\n\n".
  std::size_t contentEnd = 0;  // in out: past the last line that is not blank
  bool contentEnded = true;    // that line has its line break
  ini_detail::LineReader lines(block);
  std::string_view raw;
  while (true) {
    const std::size_t at = block.size() - lines.Rest().size();
    if (!lines.Next(raw)) break;
    const std::size_t lineEnd = block.size() - lines.Rest().size();
    const std::string_view ending =
        block.substr(at + raw.size(), lineEnd - at - raw.size());  // its line break, if any
    const std::string_view line = ini_detail::Trim(raw);
    std::string_view key;
    std::string_view value;
    if (!ini_detail::ParseSectionName(line) && ini_detail::ParseKeyValuePair(line, key, value)) {
      const auto change = std::find_if(changes.begin(), changes.end(),
                                       [&](const KeyChange& c) { return c.key == key; });
      if (change != changes.end()) {
        const auto i = static_cast<std::size_t>(change - changes.begin());
        if (!change->value) continue;  // every line of a removed key goes
        if (!done[i]) {
          done[i] = true;
          out.append(key);
          out.push_back('=');
          out.append(*change->value);
          out.append(ending);
          contentEnd = out.size();
          contentEnded = !ending.empty();
          continue;
        }
      }
    }
    out.append(raw);
    out.append(ending);
    if (!line.empty()) {
      contentEnd = out.size();
      contentEnded = !ending.empty();
    }
  }
  std::string added;
  // Without this break, the first added key would run on from an unfinished last line.
  if (!contentEnded) added.push_back('\n');
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (done[i] || !changes[i].value || !changes[i].add) continue;
    added.append(changes[i].key);
    added.push_back('=');
    added.append(*changes[i].value);
    added.push_back('\n');
  }
  // A lone break means no key was added, and then the unfinished last line stays unfinished.
  if (added.size() > (contentEnded ? 0U : 1U)) out.insert(contentEnd, added);
  return out;
}

// Lines above the header are skipped, and a field without a line stays as Catch initialises it.
Catch ReadBlock(std::string_view block, std::int32_t number) {
  Catch record;
  record.number = number;
  bool name = false, date = false, weight = false, note = false;
  bool header = false;
  ini_detail::LineReader lines(block);
  std::string_view raw;
  while (lines.Next(raw)) {
    const std::string_view line = ini_detail::Trim(raw);
    if (ini_detail::ParseSectionName(line)) {
      if (header) break;  // only the block's own section
      header = true;
      continue;
    }
    std::string_view key;
    std::string_view value;
    if (!header || !ini_detail::ParseKeyValuePair(line, key, value)) continue;
    // The first line of a key wins. The flag decides this, not whether the field is still empty,
    // so an empty first value also counts.
    const auto take = [&](std::string_view wanted, bool& got, std::string& into) {
      if (key != wanted || got) return;
      got = true;
      into = std::string(value);
    };
    take("Name", name, record.name);
    take("Date", date, record.date);
    take("Weight", weight, record.weight);
    take("Note", note, record.note);
  }
  return record;
}

// Sorts `edits` in place and copies no text: the pieces point into `text` and the edits' own
// texts, which must outlive them. Joined in order they give the new text.
std::vector<std::string_view> Splice(std::string_view text, std::vector<Edit>& edits) {
  // Insertions at a place come before a change that starts there.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  std::vector<std::string_view> pieces;
  // Each edit yields at most two pieces, the unchanged stretch before it and its new text; the one
  // extra is the tail.
  pieces.reserve(edits.size() * 2 + 1);
  std::size_t at = 0;
  for (const Edit& edit : edits) {
    // `at` is the end of the previous edit. Edits may touch, as an insertion at 5 and a change of
    // 5 to 9 do, but not overlap, run backwards or pass the text's end.
    if (edit.first < at || edit.second < edit.first || edit.second > text.size()) {
      throw std::logic_error("overlapping changes of a document's text");
    }
    if (edit.first > at) pieces.push_back(text.substr(at, edit.first - at));
    if (!edit.with.empty()) pieces.emplace_back(edit.with);
    at = edit.second;
  }
  if (at < text.size()) pieces.push_back(text.substr(at));
  return pieces;
}

std::string Escape(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8 + 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up don't compare as negative below or give a negative
    // index into kHex.
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The store trims a value it reads: the first and last byte never look like white space.
    const bool edge = i == 0 || i + 1 == bytes.size();
    if (c == '\\') {
      out.append("\\\\");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c < 0x20 || c == 0x7F || (edge && (c == ' ' || c >= 0x80))) {
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Undoes Escape, and also takes capital hex digits, which Escape doesn't write. None for a raw
// line break, an unknown escape or one cut short.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      if (IsBreak(c)) return std::nullopt;
      out.push_back(c);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out.push_back('\\');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x': {
        // `i` is at the "x" and both digits must exist: "\x20" has 4 bytes and passes with i = 1,
        // while "\x2" has 3 and fails.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace creel::logbook::detail
