// Text and file helpers of the INI store: white-space trimming, line splitting, the line
// grammar (headers and key lines), byte-order-mark decoding and the file operations (whole-file
// read, create, atomic replace, removal of temporary files left by a crash). Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace creel::ini_detail {

// Unicode white space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000. Invalid UTF-8 is never white space.
[[nodiscard]] std::string_view Trim(std::string_view text) noexcept;

// Splits at "\n", "\r" and "\r\n". A text ending with a line break has no empty last line; the
// empty text has no lines.
class LineReader {
 public:
  explicit LineReader(std::string_view text) noexcept : m_Rest(text) {}
  [[nodiscard]] bool Next(std::string_view& line) noexcept;
  // The text not read yet.
  [[nodiscard]] std::string_view Rest() const noexcept { return m_Rest; }

 private:
  std::string_view m_Rest;
};

// The name of a header line ("[" name "]", at least three characters), or none.
[[nodiscard]] std::optional<std::string_view> ParseSectionName(std::string_view line) noexcept;
// A key line has "=" after its first character; key and value are trimmed. Every other line
// (neither a header nor a key line) is a comment.
[[nodiscard]] bool ParseKeyValuePair(std::string_view line, std::string_view& key,
                                     std::string_view& value) noexcept;
[[nodiscard]] inline bool isComment(std::string_view line) noexcept {
  std::string_view key;
  std::string_view value;
  return !ParseSectionName(line) && !ParseKeyValuePair(line, key, value);
}

// Turns the bytes of a file into UTF-8 text: a UTF-8, UTF-16 LE/BE or UTF-32 LE/BE byte-order
// mark selects the encoding and is dropped; text without one is taken as UTF-8 as it is.
// Ill-formed UTF-16/UTF-32 units become U+FFFD.
[[nodiscard]] std::string DecodeText(std::string bytes);

// The largest document the store reads: 256 MiB.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{256} << 20;

// Which file a path named when it was read, and in which state: device, inode, size and the
// change and modification times to the nanosecond. A document replaced by a rename (as every
// flush does) or changed in place has another identity; a missing file has its own.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file `path` names now (links followed); a missing one (also a missing
// folder) gives exists false. Other failures throw std::system_error naming the path.
[[nodiscard]] FileIdentity IdentityOf(const std::string& path);

// Throws std::system_error (EFBIG) for a save of `path` that would write `size` bytes, more than
// kMaxDocumentBytes.
[[noreturn]] void ThrowTooLargeToSave(const std::string& path, std::size_t size);

// The file `path` names, after following a symbolic link (itself when it is none or dangling).
[[nodiscard]] std::string DocumentTarget(const std::string& path);
// Throws std::system_error when `path` exists (links followed) and is not a regular file: a
// FIFO, device, socket or folder is never opened as a document. A missing file passes.
void CheckRegularOrMissing(const std::string& path);
// Reads the whole file; gives none when it does not exist. The file is opened without blocking
// and must be a regular file of at most kMaxDocumentBytes (also while it is read); anything
// else, and every other failure, throws std::system_error naming the path. With `identity`, it is
// set to the identity of the file read (taken from the open file, before its bytes are read).
[[nodiscard]] std::optional<std::string> ReadFileIfExists(const std::string& path,
                                                          FileIdentity* identity = nullptr);
// The same, checked against `expected` (a text for which DecodesAsItself holds) while it is read:
// when the file's bytes are exactly `expected`, `same` is set and the text given is empty (the
// file is read through a small buffer, not into memory of its own); otherwise `same` is cleared
// and the file's text is given as above. The same checks and errors as above.
[[nodiscard]] std::optional<std::string> ReadFileIfExists(const std::string& path,
                                                          std::string_view expected, bool& same,
                                                          FileIdentity* identity = nullptr);
// Whether DecodeText gives these bytes back unchanged because they open with no byte-order mark
// it knows: then a file holding exactly these bytes has this text.
[[nodiscard]] bool DecodesAsItself(std::string_view bytes) noexcept;
// Creates an empty file unless one exists; failures throw system_error. Gives the identity of
// the file now at `path` (which another process may have made first, and not empty).
FileIdentity CreateEmptyFile(const std::string& path);
// Writes `text` to a new file ".<name>.tmp<pid>-<n>" in the same folder as the target, syncs it
// and renames it over the target, so the file is always either the old or the new document.
// Failures throw system_error and leave the old file as it was.
void ReplaceFile(const std::string& path, std::string_view text);
// The same for a document given as pieces written one after the other (few system calls).
void ReplaceFile(const std::string& path, std::span<const std::string_view> pieces);
// Removes the temporary files that ReplaceFile of another process left beside `target` when it
// was killed: ".<name>.tmp<digits>-<digits>" with a pid other than this process's (whose own may
// belong to a flush in progress). Call it only while holding the document's lock. Gives how
// many were removed; files that cannot be removed are left.
std::size_t RemoveStaleTemporaryFiles(const std::string& target);

}  // namespace creel::ini_detail
