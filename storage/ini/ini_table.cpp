#include "storage/ini/ini_table.h"

#include <cstring>

namespace creel::ini_detail {

namespace {
constexpr std::size_t kArenaChunk = 16 * 1024;
constexpr char kEmptyText[] = "";

// FNV-1a, folded to 32 bits; the keys of a catch log are short.
std::uint64_t Fnv(std::string_view text, std::uint64_t h = 14695981039346656037ull) noexcept {
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::uint32_t Fold(std::uint64_t h) noexcept {
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}
}  // namespace

std::string_view TextArena::Store(std::string_view text) {
  if (text.empty()) return {kEmptyText, 0};
  if (text.size() > kArenaChunk / 4) {
    // Large texts get a chunk of their own, so the current chunk is not wasted.
    auto chunk = std::make_unique<char[]>(text.size());
    std::memcpy(chunk.get(), text.data(), text.size());
    const char* data = chunk.get();
    m_Chunks.push_back(std::move(chunk));
    return {data, text.size()};
  }
  if (m_Left < text.size()) {
    m_Chunks.push_back(std::make_unique<char[]>(kArenaChunk));
    m_Next = m_Chunks.back().get();
    m_Left = kArenaChunk;
  }
  std::memcpy(m_Next, text.data(), text.size());
  const std::string_view stored{m_Next, text.size()};
  m_Next += text.size();
  m_Left -= text.size();
  return stored;
}

void TextArena::Clear() noexcept {
  m_Chunks.clear();
  m_Next = nullptr;
  m_Left = 0;
}

void HashIndex::Reserve() {
  // At most four fifths full, tombstones included: probe runs stay short (each slot holds the
  // full hash, so a probe compares names only on a likely match) while the index of a large
  // document stays small enough to build quickly.
  if (TooFull(m_Used + 1, m_Slots.size())) {
    std::size_t capacity = m_Slots.empty() ? 16 : m_Slots.size();
    while (TooFull(m_Live + 1, capacity)) capacity *= 2;
    Grow(capacity);
  }
}

void HashIndex::ReserveFor(std::size_t count) {
  std::size_t capacity = m_Slots.empty() ? 16 : m_Slots.size();
  while (TooFull(count + 1, capacity)) capacity *= 2;
  if (capacity > m_Slots.size()) Grow(capacity);
}

void HashIndex::Insert(std::uint32_t hash, std::uint32_t id) {
  Reserve();
  const std::size_t mask = m_Slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = m_Slots[i];
    if (slot.id == kEmpty || slot.id == kTomb) {
      if (slot.id == kEmpty) ++m_Used;
      slot = {id, hash};
      ++m_Live;
      return;
    }
  }
}

void HashIndex::Erase(std::uint32_t hash, std::uint32_t id) noexcept {
  if (m_Slots.empty()) return;
  const std::size_t mask = m_Slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = m_Slots[i];
    if (slot.id == kEmpty) return;
    if (slot.id == id) {
      slot.id = kTomb;
      --m_Live;
      return;
    }
  }
}

void HashIndex::Clear() noexcept {
  m_Slots.clear();
  m_Used = 0;
  m_Live = 0;
}

void HashIndex::Grow(std::size_t capacity) {
  std::vector<Slot> old = std::move(m_Slots);
  m_Slots.assign(capacity, Slot{kEmpty, 0});
  m_Used = 0;
  m_Live = 0;
  const std::size_t mask = capacity - 1;
  for (const Slot& slot : old) {
    if (slot.id == kEmpty || slot.id == kTomb) continue;
    for (std::size_t i = slot.hash & mask;; i = (i + 1) & mask) {
      if (m_Slots[i].id == kEmpty) {
        m_Slots[i] = slot;
        ++m_Used;
        ++m_Live;
        break;
      }
    }
  }
}

std::uint32_t SectionMap::HashName(std::string_view name) noexcept {
  // Eight bytes at a time: a header scan hashes every section name of the document. The last
  // word is the name's last eight bytes (overlapping the one before), and a shorter name is read
  // as two overlapping halves or single bytes, so no load has a length known only at run time.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  const auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  const char* const data = name.data();
  const std::size_t size = name.size();
  if (size >= 8) {
    std::uint64_t word;
    for (std::size_t at = 0; at + 8 < size; at += 8) {
      std::memcpy(&word, data + at, 8);
      mix(word);
    }
    std::memcpy(&word, data + size - 8, 8);
    mix(word);
  } else if (size >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + size - 4, 4);
    mix(low | (std::uint64_t{high} << 32));
  } else if (size > 0) {
    const auto byte = [data](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(data[i])};
    };
    mix(byte(0) | (byte(size / 2) << 8) | (byte(size - 1) << 16));
  }
  return Fold(h);
}

std::uint32_t SectionMap::HashKey(std::uint32_t section, std::string_view key) noexcept {
  return Fold(Fnv(key, 14695981039346656037ull ^ (section * 0x9E3779B97F4A7C15ull)));
}

std::uint32_t SectionMap::FindSectionFar(std::string_view name, std::uint32_t& lastFound) const {
  if (lastFound != npos && lastFound - 1 < m_SectionList.size() && NameIs(lastFound - 1, name)) {
    return --lastFound;
  }
  const std::uint32_t found = m_SectionIndex.Find(
      HashName(name), [&](std::uint32_t id) { return SameText(m_SectionList[id].Name(), name); });
  if (found != npos) lastFound = found;
  return found;
}

std::uint32_t SectionMap::AddSection(std::string_view name) {
  Section section;
  section.SetName(name);
  section.hash = HashName(name);
  section.alive = true;
  const std::uint32_t id = m_SectionList.push_back(section);
  m_SectionIndex.Insert(section.hash, id);
  ++m_LiveSections;
  return id;
}

std::uint32_t SectionMap::AddSectionIfAbsent(std::string_view name) {
  return AddSectionIfAbsent(name, HashName(name));
}

std::uint32_t SectionMap::AddSectionIfAbsent(std::string_view name, std::uint32_t hash) {
  Section section;
  section.SetName(name);
  section.hash = hash;
  section.alive = true;
  const std::uint32_t id = m_SectionList.push_back(section);
  std::uint32_t found = npos;
  try {
    found = m_SectionIndex.FindOrInsert(
        hash, [&](std::uint32_t other) { return SameText(m_SectionList[other].Name(), name); }, id);
  } catch (...) {
    m_SectionList.pop_back();
    throw;
  }
  if (found != id) {
    m_SectionList.pop_back();
    return npos;
  }
  ++m_LiveSections;
  return id;
}

bool SectionMap::IndexAppended(std::uint32_t from) {
  const std::uint32_t to = m_SectionList.size();
  m_SectionIndex.ReserveFor(m_LiveSections + (to - from));
  bool repeated = false;
  constexpr std::uint32_t kAhead = 8;  // fetch the slot of a later insertion while this one runs
  for (std::uint32_t id = from; id < to; ++id) {
    if (id + kAhead < to) m_SectionIndex.Prefetch(m_SectionList[id + kAhead].hash);
    Section& section = m_SectionList[id];
    const std::string_view name = section.Name();
    const std::uint32_t found = m_SectionIndex.FindOrInsert(
        section.hash,
        [&](std::uint32_t other) { return SameText(m_SectionList[other].Name(), name); }, id);
    if (found == id) {
      ++m_LiveSections;
      continue;
    }
    section.alive = false;
    section.lazy = false;
    section.body = nullptr;
    section.bodySize = 0;
    repeated = true;
  }
  return repeated;
}

std::uint32_t SectionMap::FindOrAddSection(std::string_view name) {
  const std::uint32_t found = FindSection(name);
  return found != npos ? found : AddSection(name);
}

std::uint32_t SectionMap::FindKey(std::uint32_t section, std::string_view key) const {
  const Section& s = m_SectionList[section];
  if (!s.indexed) {
    for (std::uint32_t i = s.head; i != npos;) {
      const Entry& e = m_Entries[i];
      if (SameText(e.key, key)) return i;
      i = e.next;
    }
    return npos;
  }
  return m_KeyIndex.Find(HashKey(section, key), [&](std::uint32_t id) {
    const Entry& e = m_Entries[id];
    return e.section == section && SameText(e.key, key);
  });
}

void SectionMap::Append(std::uint32_t section, std::string_view key, std::string_view value) {
  Entry entry;
  entry.key = key;
  entry.value = value;
  entry.section = section;
  const std::uint32_t id = m_Entries.push_back(entry);
  Section& s = m_SectionList[section];
  if (s.tail == npos) {
    s.head = id;
  } else {
    m_Entries[s.tail].next = id;
  }
  s.tail = id;
  ++s.count;
  if (s.indexed) {
    m_KeyIndex.Insert(HashKey(section, key), id);
  } else if (s.count > kIndexFrom) {
    for (std::uint32_t i = s.head; i != npos; i = m_Entries[i].next) {
      m_KeyIndex.Insert(HashKey(section, m_Entries[i].key), i);
    }
    s.indexed = true;
  }
}

void SectionMap::Set(std::uint32_t section, std::string_view key, std::string_view value) {
  const std::uint32_t found = FindKey(section, key);
  if (found != npos) {
    m_Entries[found].value = value;
  } else {
    Append(section, key, value);
  }
}

void SectionMap::AddIfAbsent(std::uint32_t section, std::string_view key, std::string_view value) {
  if (FindKey(section, key) == npos) Append(section, key, value);
}

void SectionMap::RemoveEntry(std::uint32_t entry) noexcept {
  Entry& e = m_Entries[entry];
  if (e.section == npos) return;
  Section& s = m_SectionList[e.section];
  std::uint32_t prev = npos;
  for (std::uint32_t i = s.head; i != entry; i = m_Entries[i].next) prev = i;
  if (prev == npos) {
    s.head = e.next;
  } else {
    m_Entries[prev].next = e.next;
  }
  if (s.tail == entry) s.tail = prev;
  --s.count;
  if (s.indexed) m_KeyIndex.Erase(HashKey(e.section, e.key), entry);
  e.section = npos;
  e.next = npos;
}

void SectionMap::RemoveKey(std::uint32_t section, std::string_view key) noexcept {
  if (section == npos) return;
  const std::uint32_t entry = FindKey(section, key);
  if (entry != npos) RemoveEntry(entry);
}

void SectionMap::ClearSection(std::uint32_t section) noexcept {
  Section& s = m_SectionList[section];
  for (std::uint32_t i = s.head; i != npos;) {
    Entry& e = m_Entries[i];
    const std::uint32_t next = e.next;
    if (s.indexed) m_KeyIndex.Erase(HashKey(section, e.key), i);
    e.section = npos;
    e.next = npos;
    i = next;
  }
  s.head = s.tail = npos;
  s.count = 0;
  s.indexed = false;
  s.lazy = false;
  s.body = nullptr;
  s.bodySize = 0;
}

void SectionMap::RemoveSection(std::uint32_t section) noexcept {
  if (section == npos || !m_SectionList[section].alive) return;
  ClearSection(section);
  Section& s = m_SectionList[section];
  m_SectionIndex.Erase(s.hash, section);
  s.alive = false;
  --m_LiveSections;
}

void SectionMap::Clear() noexcept {
  m_LastFound = npos;
  m_SectionList.clear();
  m_Entries.clear();
  m_SectionIndex.Clear();
  m_KeyIndex.Clear();
  m_LiveSections = 0;
}

}  // namespace creel::ini_detail
