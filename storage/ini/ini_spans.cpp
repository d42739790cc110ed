// INIParser's whole-text edits: a section's byte span in the document text, and replacing the
// whole text under the lock the store holds (taken first when Open did not get it).
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_text.h"

namespace creel {

using ini_detail::SectionMap;

namespace {

// The start of the line that `at` (inside `text`) is on.
std::size_t LineStartOf(std::string_view text, const char* at) noexcept {
  // Walks back to just after the nearest "\n", or to 0 on the first line: in "a=1\n[x]" a pointer
  // to the x (offset 5) gives 4.
  auto offset = static_cast<std::size_t>(at - text.data());
  while (offset > 0 && text[offset - 1] != '\n') --offset;
  return offset;
}

std::size_t TotalSize(std::span<const std::string_view> pieces) noexcept {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

}  // namespace

// Gives the half-open byte range from the section's header line up to the next slot's header line,
// or to the end of the text for the last slot. In "[a]\nx=1\n[b]\n", a is {0, 8} and b is {8, 12}.
std::optional<std::pair<std::size_t, std::size_t>> INIParser::SectionSpan(
    std::string_view section) const {
  std::lock_guard lock(m_Lock);
  if (!*m_iniString || !m_SectionsOnce || m_CacheModified) {
    return std::nullopt;
  }
  const std::string_view text = **m_iniString;
  // The offsets come from the addresses of the stored names, so they mean something only while the
  // table was parsed from this very buffer.
  if (m_ParsedText != text.data()) return std::nullopt;
  const std::uint32_t s = FindSectionId(section);
  if (s == SectionMap::npos || s >= m_TextSlots) return std::nullopt;
  const SectionMap& sections = Sections();
  // The comparison with the start is strict because a header's name has at least its "[" before
  // it.
  const auto inText = [&](std::string_view name) {
    return name.data() > text.data() && name.data() <= text.data() + text.size();
  };
  const std::string_view name = sections.SectionName(s);
  if (!inText(name)) return std::nullopt;
  const std::size_t first = LineStartOf(text, name.data());
  std::size_t second = text.size();
  // The next slot counts even when it is not alive: a repeated header keeps its slot, and the span
  // must stop there.
  if (s + 1 < m_TextSlots) {
    const std::string_view next = sections.SectionName(s + 1);
    if (!inText(next)) return std::nullopt;
    second = LineStartOf(text, next.data());
  }
  return std::pair{first, second};
}

void INIParser::ReplaceText(std::span<const std::string_view> pieces) {
  std::lock_guard lock(m_Lock);
  if (!m_FileName || m_CacheKey.empty()) {
    throw std::logic_error("only a store opened on a file can replace its text");
  }
  if (m_LockDeferred) TakeDeferredLock();  // Open did not get the lock: take it before writing
  const ini_detail::WriteTurn turn = TakeWriteTurn();
  const std::size_t size = TotalSize(pieces);
  // Checked before the cache entry is erased and the file written, so an oversized text leaves
  // both untouched.
  if (size > ini_detail::kMaxDocumentBytes) {
    throw std::system_error(EFBIG, std::generic_category(),
                            "the INI file \"" + *m_FileName + "\" would grow past its size limit");
  }
  // The pieces are joined into a separate string first, so they may view the text that Initialize
  // replaces below.
  std::string text;
  text.reserve(size);
  for (const std::string_view piece : pieces) text.append(piece);
  ini_detail::DocumentCache::Instance().Erase(m_CacheKey);
  ini_detail::ReplaceFile(*m_FileName, text);
  NoteWritten();
  Initialize(std::move(text), false);
  m_Donatable = true;  // the table is the file's text as it now is
}

// Writes the pieces without joining or parsing them, then empties the store and lets go of the
// file.
void INIParser::ReplaceTextAndClose(std::span<const std::string_view> pieces) {
  std::lock_guard lock(m_Lock);
  if (!m_FileName || m_CacheKey.empty()) {
    throw std::logic_error("only a store opened on a file can replace its text");
  }
  if (m_LockDeferred) TakeDeferredLock();
  const ini_detail::WriteTurn turn = TakeWriteTurn();
  if (TotalSize(pieces) > ini_detail::kMaxDocumentBytes) {
    throw std::system_error(EFBIG, std::generic_category(),
                            "the INI file \"" + *m_FileName + "\" would grow past its size limit");
  }
  ini_detail::DocumentCache::Instance().Erase(m_CacheKey);
  ini_detail::ReplaceFile(*m_FileName, pieces);
  // Torn down only after the write, since the pieces may view the store's own text.
  m_Shared.reset();
  m_SharedLastFound = SectionMap::npos;
  ClearOwnTable();
  m_Donatable = false;
  // Without a key and a file name, a later replace call throws logic_error.
  m_CacheKey.clear();
  m_FileName.reset();
  m_FileLock.Release();
  m_LockDeferred = false;
  SetText(std::nullopt);
}

}  // namespace creel
