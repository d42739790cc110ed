#include "storage/ini/ini_table.h"

#include <cstring>
#include <stdexcept>

namespace creel::ini_detail {

namespace {
constexpr std::size_t kArenaChunk = 16 * 1024;
constexpr char kEmptyText[] = "";

// FNV-1a, folded to 32 bits; keys are short.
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

// A numbered name: a prefix (maybe empty) that does not end in a digit, then a decimal number of
// at most nine digits without a leading zero: "item12", "item0", "7"; not "item012".
bool SplitNumbered(std::string_view name, std::uint64_t most, std::size_t& prefixSize,
                   std::uint32_t& number) noexcept {
  std::size_t digits = 0;  // counted up to ten: more can never be at most nine digits' worth
  while (digits < name.size() && digits < 10) {
    const char c = name[name.size() - 1 - digits];
    if (c < '0' || c > '9') break;
    ++digits;
  }
  prefixSize = name.size() - digits;
  std::uint64_t n = 0;
  if (!DecimalUpTo(name.substr(prefixSize), most, n)) return false;
  number = static_cast<std::uint32_t>(n);
  return true;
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

std::uint64_t SectionMap::HighestNumber(std::string_view prefix, std::uint64_t most) const {
  const auto numberOf = [&](std::string_view name) { return NumberAfter(name, prefix, most); };
  std::uint64_t best = 0;
  const auto consider = [&](std::uint32_t s) {
    if (m_SectionList[s].alive) best = std::max(best, numberOf(m_SectionList[s].Name()));
  };
  if (m_Hashed || !m_HasRun || prefix != m_RunPrefix) {
    for (std::uint32_t s = 0; s < m_SectionList.size(); ++s) consider(s);
    return best;
  }
  // The run's numbers grow with the slot: its highest alive one within `most` is the last such.
  for (std::uint32_t s = m_SectionList.size(); s-- > 0;) {
    const Section& section = m_SectionList[s];
    if (section.run && section.alive && section.hash <= most) {
      best = section.hash;
      break;
    }
  }
  for (const std::uint32_t s : m_Others) consider(s);
  return best;
}

std::uint32_t SectionMap::FindSectionFar(std::string_view name, std::uint32_t& lastFound) const {
  if (name.size() > kWordCompared) {
    const std::uint32_t near = NearSection(name, lastFound);
    if (near != npos) return near;
  }
  if (lastFound != npos && lastFound - 1 < m_SectionList.size() && NameIs(lastFound - 1, name)) {
    return --lastFound;
  }
  const std::uint32_t found = Lookup(name);
  if (found != npos) lastFound = found;
  return found;
}

std::uint32_t SectionMap::Lookup(std::string_view name) const {
  if (m_Hashed) {
    return m_SectionIndex.Find(
        HashName(name), [&](std::uint32_t id) { return SameText(m_SectionList[id].Name(), name); });
  }
  return FindUnhashed(name, m_SectionList.size());
}

std::uint32_t SectionMap::FindUnhashed(std::string_view name, std::uint32_t upTo) const {
  std::size_t prefix = 0;
  std::uint32_t number = 0;
  if (m_HasRun && SplitNumbered(name, kRunMost, prefix, number) && number <= m_RunLast &&
      name.substr(0, prefix) == m_RunPrefix) {
    const std::uint32_t s = FindInRun(number, upTo);
    if (s != npos && m_SectionList[s].alive) return s;
  }
  for (const std::uint32_t s : m_Others) {
    if (s < upTo && SameText(m_SectionList[s].Name(), name)) return s;
  }
  return npos;
}

std::uint32_t SectionMap::FindInRun(std::uint32_t number, std::uint32_t upTo) const noexcept {
  // The run's numbers grow with the slot; a slot outside the run is stepped over (there are at
  // most kOutsideRun of them).
  std::uint32_t lo = 0;
  std::uint32_t hi = upTo;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    std::uint32_t at = mid;
    while (at < hi && !m_SectionList[at].run) ++at;
    if (at == hi) {
      hi = mid;
      continue;
    }
    const std::uint32_t n = m_SectionList[at].hash;
    if (n == number) return at;
    if (n < number) {
      lo = at + 1;
    } else {
      hi = mid;
    }
  }
  return npos;
}

bool SectionMap::StartsRun(std::string_view name, std::uint32_t& number) {
  std::size_t prefix = 0;
  if (!SplitNumbered(name, kRunMost, prefix, number)) return false;
  m_RunPrefix.assign(name.substr(0, prefix));
  m_HasRun = true;
  return true;
}

bool SectionMap::JoinRun(std::uint32_t id) {
  Section& section = m_SectionList[id];
  const std::string_view name = section.Name();
  std::uint32_t number = 0;
  if (!(m_HasRun ? ContinuesRun(name, number) : StartsRun(name, number))) return false;
  // A name of the run's prefix with a number above the run's last is new: every other name of
  // that prefix came with a number at most the last at its time.
  m_RunLast = number;
  section.hash = number;
  section.run = true;
  return true;
}

void SectionMap::HashAll(std::uint32_t upTo) {
  // Built aside and then taken over, so that a failure leaves the map as it was.
  std::vector<std::uint32_t> hashes(upTo);
  HashIndex index;
  index.ReserveFor(upTo);
  for (std::uint32_t s = 0; s < upTo; ++s) {
    const Section& section = m_SectionList[s];
    if (!section.alive) continue;
    hashes[s] = HashName(section.Name());
    index.Insert(hashes[s], s);
  }
  for (std::uint32_t s = 0; s < upTo; ++s) m_SectionList[s].hash = hashes[s];
  m_SectionIndex = std::move(index);
  m_Others = {};
  m_Hashed = true;
}

void SectionMap::EnterOutsideRun(std::uint32_t id) {
  if (m_OutsideRun + 1 > kOutsideRun) {
    HashAll(id + 1);
  } else {
    m_Others.push_back(id);
  }
  ++m_OutsideRun;
}

void SectionMap::Enter(std::uint32_t id) {
  if (m_Hashed) {
    Section& section = m_SectionList[id];
    const std::uint32_t hash = HashName(section.Name());
    m_SectionIndex.Insert(hash, id);
    section.hash = hash;
  } else if (!JoinRun(id)) {
    EnterOutsideRun(id);
  }
}

std::uint32_t SectionMap::AddSection(std::string_view name) {
  const std::uint32_t id = m_SectionList.size();
  Section& section = m_SectionList.grow();
  section.SetName(name);
  section.alive = true;
  try {
    Enter(id);
  } catch (...) {
    m_SectionList.pop_back();
    throw;
  }
  ++m_LiveSections;
  return id;
}

std::uint32_t SectionMap::AddSectionIfAbsent(std::string_view name) {
  return Lookup(name) != npos ? npos : AddSection(name);
}

bool SectionMap::IndexAppended(std::uint32_t from) {
  const std::uint32_t to = m_SectionList.size();
  bool repeated = false;
  const auto drop = [&](Section& section) {
    section.alive = false;
    section.SetNoKeys();
    repeated = true;
  };
  // The sections AppendLazy put into the run are new; the others go in now, in the text's order.
  const std::vector<std::uint32_t> pending = std::exchange(m_Pending, {});
  std::uint32_t id = from;  // the sections before it are entered
  for (std::size_t i = 0; i < pending.size() && !m_Hashed; ++i) {
    const std::uint32_t slot = pending[i];
    if (slot < from) continue;
    m_LiveSections += slot - id;
    id = slot + 1;
    Section& section = m_SectionList[slot];
    if (FindUnhashed(section.Name(), slot) == npos) {
      EnterOutsideRun(slot);
      ++m_LiveSections;
      continue;
    }
    drop(section);
    if (++m_OutsideRun > kOutsideRun) HashAll(slot + 1);
  }
  if (!m_Hashed) {
    m_LiveSections += to - id;
    return repeated;
  }

  // Hashed from here on: the rest go into the hash index in one pass, sized once.
  for (std::uint32_t s = id; s < to; ++s) m_SectionList[s].hash = HashName(m_SectionList[s].Name());
  m_SectionIndex.ReserveFor(m_LiveSections + (to - id));
  constexpr std::uint32_t kAhead = 8;  // fetch the slot of a later insertion while this one runs
  for (; id < to; ++id) {
    if (id + kAhead < to) m_SectionIndex.Prefetch(m_SectionList[id + kAhead].hash);
    Section& section = m_SectionList[id];
    const std::string_view name = section.Name();
    const std::uint32_t found = m_SectionIndex.FindOrInsert(
        section.hash,
        [&](std::uint32_t other) { return SameText(m_SectionList[other].Name(), name); }, id);
    if (found == id) {
      ++m_LiveSections;
    } else {
      drop(section);
    }
  }
  return repeated;
}

std::uint32_t SectionMap::FindOrAddSection(std::string_view name) {
  const std::uint32_t found = FindSection(name);
  return found != npos ? found : AddSection(name);
}

std::uint32_t SectionMap::FindKey(std::uint32_t section, std::string_view key) const {
  const Section& s = m_SectionList[section];
  if (s.lazy) return npos;  // its keys are still only text
  if (!s.indexed) {
    for (std::uint32_t i = s.Head(); i != npos;) {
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
  if (m_SectionList[section].count == kMaxKeys) {
    throw std::length_error("an INI section holds too many keys");
  }
  const std::uint32_t id = m_Entries.size();
  Entry& entry = m_Entries.grow();
  entry.key = key;
  entry.value = value;
  entry.section = section;
  Section& s = m_SectionList[section];
  if (s.Tail() == npos) {
    s.SetHead(id);
  } else {
    m_Entries[s.Tail()].next = id;
  }
  s.SetTail(id);
  ++s.count;
  if (s.indexed) {
    m_KeyIndex.Insert(HashKey(section, key), id);
  } else if (s.count > kIndexFrom) {
    for (std::uint32_t i = s.Head(); i != npos; i = m_Entries[i].next) {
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
  for (std::uint32_t i = s.Head(); i != entry; i = m_Entries[i].next) prev = i;
  if (prev == npos) {
    s.SetHead(e.next);
  } else {
    m_Entries[prev].next = e.next;
  }
  if (s.Tail() == entry) s.SetTail(prev);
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
  for (std::uint32_t i = s.lazy ? npos : s.Head(); i != npos;) {
    Entry& e = m_Entries[i];
    const std::uint32_t next = e.next;
    if (s.indexed) m_KeyIndex.Erase(HashKey(section, e.key), i);
    e.section = npos;
    e.next = npos;
    i = next;
  }
  s.SetNoKeys();
  s.count = 0;
  s.indexed = false;
}

void SectionMap::RemoveSection(std::uint32_t section) noexcept {
  if (section == npos || !m_SectionList[section].alive) return;
  ClearSection(section);
  Section& s = m_SectionList[section];
  if (m_Hashed) {
    m_SectionIndex.Erase(s.hash, section);
  } else if (!s.run) {
    m_Others.erase(std::find(m_Others.begin(), m_Others.end(), section));
  }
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
  m_Hashed = false;
  m_HasRun = false;
  m_RunPrefix.clear();
  m_RunLast = 0;
  m_Others.clear();
  m_Pending.clear();
  m_OutsideRun = 0;
}

}  // namespace creel::ini_detail
