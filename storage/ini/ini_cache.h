// DocumentCache: the process's memory of the documents its stores last read from files, so that
// opening a file whose bytes have not changed reuses the text and its section index instead of
// building them again.
//
// An entry is found by the file's path, but it is only ever used when a fresh read of the file
// gives exactly its bytes (see ReadFileIfExists with an expected text): what another process or
// a plain write did to the file since is always seen, whatever the file's times or size say.
// Only texts for which DecodesAsItself holds are kept.
//
// Ownership: entries are immutable and shared (std::shared_ptr<const ...>) between the cache and
// the stores that use them; a store never changes a shared index, it copies it first. The cache
// holds at most kEntries documents, the latest used, one per path, of at most kMaxBytes of text
// in all (a table takes about as much again): a larger text is not kept.
//
// Threads: any thread; the cache's own mutex guards its list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/ini/ini_table.h"

namespace creel::ini_detail {

// The document text as a store holds it (none: no text).
using SharedText = std::shared_ptr<const std::optional<std::string>>;

// A text and the section table parsed from it, as a store that only read it left them: the
// table's views point into `text`, which it keeps alive.
struct IndexedText {
  SharedText text;
  SectionMap sections;
  bool sectionsOnce = false;  // as INIParser's m_SectionsOnce
  std::uint32_t textSlots = 0;
};

struct CachedDocument {
  SharedText text;                           // never null
  std::shared_ptr<const IndexedText> index;  // null until a store gives one
};

class DocumentCache {
 public:
  static constexpr std::size_t kEntries = 4;
  static constexpr std::size_t kMaxBytes = std::size_t{96} << 20;

  [[nodiscard]] static DocumentCache& Instance();

  [[nodiscard]] std::optional<CachedDocument> Find(const std::string& path);
  // Keeps `document` as the entry of `path` (replacing any); the oldest entries go when the
  // cache is full. A text over kMaxBytes only drops the entry of `path`.
  void Put(const std::string& path, CachedDocument document);
  // Gives the index to the entry of `path` if that still holds the same text.
  void AddIndex(const std::string& path, std::shared_ptr<const IndexedText> index);
  void Erase(const std::string& path);

 private:
  struct Entry {
    std::string path;
    CachedDocument document;
  };
  [[nodiscard]] static std::size_t SizeOf(const CachedDocument& document) noexcept;

  std::mutex m_Mutex;
  std::vector<Entry> m_Entries;  // oldest first
  std::size_t m_Bytes = 0;       // text bytes of m_Entries
};

}  // namespace creel::ini_detail
