// The byte-level pieces that correcting, removing and restoring a record share: where a section
// lies in a document's text, a section's key lines rewritten in place, a text put together from
// the old one with a few ranges replaced, and the one-line escaped form of a record's bytes.
// Internal to the logbook. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/catch_log.h"

namespace creel {
class INIParser;
}  // namespace creel

namespace creel::logbook::detail {

inline constexpr std::string_view kRecordPrefix = "record";

[[nodiscard]] inline std::string RecordSection(std::int32_t number) {
  return std::string(kRecordPrefix) + std::to_string(number);
}

// Record `number` as the store reads it (every key the empty text when missing).
[[nodiscard]] Catch ReadRecord(INIParser& ini, std::int32_t number);

// Where the first section of a name lies in a document's text: its block runs from the blank
// lines just before its header (the line breaks after the previous line's own) to the blank lines
// before the next header, or the end of the text.
struct Block {
  std::size_t first = 0;
  std::size_t second = 0;
  std::string next;       // the name of the section whose block follows; empty at the end
  bool repeated = false;  // a later header has the same name
};

// The block of `section` in the text of the store (as it was opened or last replaced); none when
// the store does not hold the section. Uses the store's header index when it can, else walks the
// lines by the store's own rules ("\n", "\r", "\r\n"; trimmed; "[" name "]").
[[nodiscard]] std::optional<Block> FindBlock(const INIParser& ini, std::string_view section);

// The start offset of the block that a section's header at `headerStart` opens (its header line
// extended back over the blank lines before it, but not before `floor`).
[[nodiscard]] std::size_t BlockStart(std::string_view text, std::size_t headerStart,
                                     std::size_t floor) noexcept;

// One key of a section to set: a value, or none to remove every line of the key; `add` puts a
// missing key at the section's end (after its last line that is not blank).
struct KeyChange {
  std::string_view key;
  std::optional<std::string_view> value;
  bool add = true;
};
// The block with the first line of each key set to key + "=" + value (its old line break kept),
// or every line of a removed key gone; keys the block lacks appended in the order given. Every
// other byte as it was.
[[nodiscard]] std::string RewriteKeys(std::string_view block,
                                      const std::vector<KeyChange>& changes);

// The values a block gives as the store reads them: the first line of each key, trimmed; the
// record's number from `number`.
[[nodiscard]] Catch ReadBlock(std::string_view block, std::int32_t number);

// A change of the text: the bytes [first, second) become `with` (first == second inserts).
struct Edit {
  std::size_t first = 0;
  std::size_t second = 0;
  std::string with;
};
// The new text as pieces (views into `text` and into the edits, which must outlive them): the
// edits sorted by position, an insertion before a change that starts at the same place
// (stable, so insertions at one place keep their order); overlapping edits throw logic_error.
[[nodiscard]] std::vector<std::string_view> Splice(std::string_view text, std::vector<Edit>& edits);

// One line from any bytes and back: "\\" "\n" "\r" "\t" as \\ \n \r \t, every other byte below
// 0x20 and 0x7F as \xHH, and at either end a space or a byte of 0x80 and up as \xHH (so that
// trimming never takes anything from it).
[[nodiscard]] std::string Escape(std::string_view bytes);
// None when the text is not such a form.
[[nodiscard]] std::optional<std::string> Unescape(std::string_view text);

// Whether the text holds a line break.
[[nodiscard]] inline bool HasLineBreak(std::string_view text) noexcept {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace creel::logbook::detail
