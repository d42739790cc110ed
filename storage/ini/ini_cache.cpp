/*
 * Holds recent documents in one vector, oldest at the front, with m_Bytes kept equal to the sum of
 * SizeOf over it. Put appends at the back and evicts from the front. Find copies an entry out
 * without moving it, so only Put renews an entry's age. AddIndex attaches a parsed index to a text
 * already stored.
 */
#include "storage/ini/ini_cache.h"

#include <algorithm>
#include <utility>

namespace creel::ini_detail {

DocumentCache& DocumentCache::Instance() {
  static DocumentCache cache;
  return cache;
}

std::optional<CachedDocument> DocumentCache::Find(const std::string& path) {
  const std::lock_guard lock(m_Mutex);
  const auto it = std::find_if(m_Entries.begin(), m_Entries.end(),
                               [&](const Entry& e) { return e.path == path; });
  if (it == m_Entries.end()) return std::nullopt;
  return it->document;
}

std::size_t DocumentCache::SizeOf(const CachedDocument& document) noexcept {
  return document.text && document.text->has_value() ? (*document.text)->size() : 0;
}

void DocumentCache::Put(const std::string& path, CachedDocument document) {
  std::vector<Entry> dropped;  // freed after the mutex is released
  const std::size_t size = SizeOf(document);
  const std::lock_guard lock(m_Mutex);
  const auto it = std::find_if(m_Entries.begin(), m_Entries.end(),
                               [&](const Entry& e) { return e.path == path; });
  if (it != m_Entries.end()) {
    // Subtracted before the move, which leaves the text pointer null and SizeOf at 0.
    m_Bytes -= SizeOf(it->document);
    dropped.push_back(std::move(*it));
    m_Entries.erase(it);
  }
  if (size > kMaxBytes) return;
  // With entries of 40, 30 and 20 MiB, a new one of 30 would make 120, over the 96 allowed; the 40
  // goes and the total becomes 80.
  while (!m_Entries.empty() && (m_Entries.size() >= kEntries || m_Bytes + size > kMaxBytes)) {
    m_Bytes -= SizeOf(m_Entries.front().document);
    dropped.push_back(std::move(m_Entries.front()));
    m_Entries.erase(m_Entries.begin());
  }
  m_Bytes += size;
  m_Entries.push_back({path, std::move(document)});
}

void DocumentCache::AddIndex(const std::string& path, std::shared_ptr<const IndexedText> index) {
  std::shared_ptr<const IndexedText> dropped;
  const std::lock_guard lock(m_Mutex);
  for (Entry& e : m_Entries) {
    // Compares pointers, not bytes: an index built from another read of equal text is not
    // attached.
    if (e.path == path && e.document.text == index->text) {
      dropped = std::exchange(e.document.index, std::move(index));
      return;
    }
  }
}

void DocumentCache::Erase(const std::string& path) {
  // Declared before the lock, so destroyed after the unlock: freeing a large text does not hold up
  // other threads.
  Entry dropped;
  const std::lock_guard lock(m_Mutex);
  const auto it = std::find_if(m_Entries.begin(), m_Entries.end(),
                               [&](const Entry& e) { return e.path == path; });
  if (it == m_Entries.end()) return;
  m_Bytes -= SizeOf(it->document);
  dropped = std::move(*it);
  m_Entries.erase(it);
}

}  // namespace creel::ini_detail
