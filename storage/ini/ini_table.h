// The INI store's building blocks: an append-only text arena, and SectionMap, the insertion-
// ordered two-level table (section name -> key -> value) with its indexes.
//
// Ownership: SectionMap holds string_views only; the texts they refer to (the loaded document,
// the arena) are owned by the INIParser that holds the map and outlive it. A value whose
// data() is nullptr stands for "no text".
//
// Threads: none of these types lock; the owning store serialises access. A SectionMap that no one
// changes any more may be read from several threads through its const members, with FindSection
// given each reader's own memory of the last section found.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace creel::ini_detail {

// Whether the n bytes at a and at b (at least sizeof(Word) of them) are the same: the first
// and the last word, which overlap for shorter texts.
template <class Word>
[[nodiscard]] inline bool SameEnds(const char* a, const char* b, std::size_t n) noexcept {
  Word a0, b0, a1, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}
// Texts of up to this many bytes (most names and keys of small documents) are compared and searched
// a word at a time, without a library call.
inline constexpr std::size_t kWordCompared = 16;
// Whether the n bytes at a and at b are the same: up to kWordCompared of them as two overlapping
// words.
[[nodiscard, gnu::always_inline]] inline bool SameBytes(const char* a, const char* b,
                                                        std::size_t n) noexcept {
  if (n > kWordCompared) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return SameEnds<std::uint64_t>(a, b, n);
  if (n >= 4) return SameEnds<std::uint32_t>(a, b, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
// Whether one of the n bytes at p is c; short texts a word at a time, like SameBytes.
[[nodiscard, gnu::always_inline]] inline bool HoldsByte(const char* p, std::size_t n,
                                                        char c) noexcept {
  const auto has = [c](std::uint64_t word) {
    const std::uint64_t x = word ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
  };
  if (n >= 8) {
    if (n > kWordCompared) return std::memchr(p, c, n) != nullptr;
    std::uint64_t w0, w1;
    std::memcpy(&w0, p, 8);
    std::memcpy(&w1, p + n - 8, 8);
    return has(w0) || has(w1);
  }
  if (n >= 4) {
    std::uint32_t w0, w1;
    std::memcpy(&w0, p, 4);
    std::memcpy(&w1, p + n - 4, 4);
    return has(w0 | (std::uint64_t{w1} << 32));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == c) return true;
  }
  return false;
}
// The value of `digits` when they are decimal digits only, without a leading zero ("0" itself
// aside), and it is at most `most`: the number of a numbered section name (see NumberAfter).
[[nodiscard]] inline bool DecimalUpTo(std::string_view digits, std::uint64_t most,
                                      std::uint64_t& value) noexcept {
  if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits[0] == '0')) {
    return false;
  }
  std::uint64_t n = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(static_cast<unsigned char>(c)) - '0';
    if (digit > 9) return false;
    n = n * 10 + digit;
  }
  if (n > most) return false;
  value = n;
  return true;
}
// The rule of numbered section names: N when `name` is `prefix` + N, N as DecimalUpTo reads it
// (at most `most`); else 0.
[[nodiscard]] inline std::uint64_t NumberAfter(std::string_view name, std::string_view prefix,
                                               std::uint64_t most) noexcept {
  std::uint64_t n = 0;
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
  return DecimalUpTo(name.substr(prefix.size()), most, n) ? n : 0;
}
[[nodiscard]] inline bool SameText(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// Append-only storage for texts; the views it returns stay valid until Clear or destruction.
// The returned view of an empty text has a non-null data pointer.
class TextArena {
 public:
  [[nodiscard]] std::string_view Store(std::string_view text);
  void Clear() noexcept;

 private:
  std::vector<std::unique_ptr<char[]>> m_Chunks;
  char* m_Next = nullptr;
  std::size_t m_Left = 0;
};

// A vector that grows in fixed chunks, so that growing never copies or moves its elements.
template <class T>
class ChunkedVector {
 public:
  static constexpr std::uint32_t kShift = 8;
  static constexpr std::uint32_t kChunk = 1u << kShift;

  ChunkedVector() = default;
  ChunkedVector(const ChunkedVector& other) : m_Size(other.m_Size) {
    m_Chunks.reserve(other.m_Chunks.size());
    for (const auto& chunk : other.m_Chunks) {
      m_Chunks.push_back(std::make_unique<T[]>(kChunk));
      std::copy(chunk.get(), chunk.get() + kChunk, m_Chunks.back().get());
    }
  }
  ChunkedVector& operator=(const ChunkedVector& other) {
    if (this != &other) *this = ChunkedVector(other);
    return *this;
  }
  ChunkedVector(ChunkedVector&& other) noexcept
      : m_Chunks(std::move(other.m_Chunks)), m_Size(std::exchange(other.m_Size, 0)) {}
  ChunkedVector& operator=(ChunkedVector&& other) noexcept {
    m_Chunks = std::move(other.m_Chunks);
    m_Size = std::exchange(other.m_Size, 0);
    return *this;
  }
  ~ChunkedVector() = default;

  [[nodiscard]] std::uint32_t size() const noexcept { return m_Size; }
  T& operator[](std::uint32_t i) noexcept { return m_Chunks[i >> kShift][i & (kChunk - 1)]; }
  const T& operator[](std::uint32_t i) const noexcept {
    return m_Chunks[i >> kShift][i & (kChunk - 1)];
  }
  // Appends a default element and gives it, to be filled in place: an element built aside and
  // copied in is stored field by field and then read back whole, which stalls the copy.
  T& grow() {
    if ((m_Size & (kChunk - 1)) == 0 && (m_Size >> kShift) == m_Chunks.size()) {
      m_Chunks.push_back(std::make_unique<T[]>(kChunk));
    }
    T& slot = (*this)[m_Size++];
    slot = T{};
    return slot;
  }
  void pop_back() noexcept { --m_Size; }
  void clear() noexcept {
    m_Chunks.clear();
    m_Size = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> m_Chunks;
  std::uint32_t m_Size = 0;
};

// Open-addressing hash index from a 32-bit hash to element ids; the caller compares candidates.
class HashIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Calls `same(id)` for each id stored under `hash` until it returns true; gives that id.
  template <class Same>
  [[nodiscard]] std::uint32_t Find(std::uint32_t hash, Same&& same) const {
    if (m_Slots.empty()) return kNone;
    const std::size_t mask = m_Slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = m_Slots[i];
      if (slot.id == kEmpty) return kNone;
      if (slot.id != kTomb && slot.hash == hash && same(slot.id)) return slot.id;
    }
  }
  // Gives the id stored under `hash` for which `same` holds, or stores `id` and gives it.
  template <class Same>
  std::uint32_t FindOrInsert(std::uint32_t hash, Same&& same, std::uint32_t id) {
    Reserve();
    const std::size_t mask = m_Slots.size() - 1;
    std::size_t freeSlot = m_Slots.size();
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = m_Slots[i];
      if (slot.id == kEmpty) {
        if (freeSlot == m_Slots.size()) {
          freeSlot = i;
          ++m_Used;
        }
        break;
      }
      if (slot.id == kTomb) {
        if (freeSlot == m_Slots.size()) freeSlot = i;
      } else if (slot.hash == hash && same(slot.id)) {
        return slot.id;
      }
    }
    m_Slots[freeSlot] = {id, hash};
    ++m_Live;
    return id;
  }
  void Insert(std::uint32_t hash, std::uint32_t id);
  // Makes room for `count` ids in all, so that inserting up to that many never rehashes.
  void ReserveFor(std::size_t count);
  // Asks the processor to fetch the slot where a look-up of `hash` starts.
  void Prefetch(std::uint32_t hash) const noexcept {
    if (!m_Slots.empty()) __builtin_prefetch(&m_Slots[hash & (m_Slots.size() - 1)]);
  }
  void Erase(std::uint32_t hash, std::uint32_t id) noexcept;
  void Clear() noexcept;

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::uint32_t kTomb = 0xFFFFFFFEu;
  struct Slot {
    std::uint32_t id;
    std::uint32_t hash;
  };
  [[nodiscard]] static bool TooFull(std::size_t used, std::size_t capacity) noexcept {
    return used * 5 > capacity * 4;
  }
  void Grow(std::size_t capacity);
  // Makes room for one more id.
  void Reserve();

  std::vector<Slot> m_Slots;
  std::size_t m_Used = 0;  // live entries and tombstones
  std::size_t m_Live = 0;
};

// Sections are found by name in one of two ways. While the names are a run of numbered ones (a
// prefix and a decimal number that grows from section to section: "item1", "item2", ... in
// the order of the text) and at most a few others, a numbered name is found by a
// binary search over the sections by its number and any other in a short list: nothing is built
// for a large document but that list. A document whose names do not fit that (a section out of
// order, many other names or repeated headers) gets a hash index of every name instead, from then
// on.
class SectionMap {
 public:
  static constexpr std::uint32_t npos = HashIndex::kNone;
  // The names outside the run (and repeated headers) a map holds before it hashes every name.
  static constexpr std::uint32_t kOutsideRun = 48;

  [[nodiscard]] std::uint32_t FindSection(std::string_view name) const {
    return FindSection(name, m_LastFound);
  }
  // The same with the caller's own memory of the section found last, which leaves the map
  // untouched: for a map shared between stores.
  // Reads come in runs on one section (one section's keys), and walks through numbered sections go
  // from one section to its neighbour: the last one found and its two neighbours are tried first,
  // before the name index (a binary search or a hash probe: likely cache misses in a large
  // document).
  // A name of up to kWordCompared bytes is tried against those two here, without a call; a
  // longer one in FindSectionFar.
  [[nodiscard]] std::uint32_t FindSection(std::string_view name, std::uint32_t& lastFound) const {
    if (name.size() <= kWordCompared) {
      const std::uint32_t near = NearSection(name, lastFound);
      if (near != npos) return near;
    }
    return FindSectionFar(name, lastFound);
  }
  // Gives the section, appending an empty one when it is new.
  std::uint32_t FindOrAddSection(std::string_view name);
  // Appends a section that the map must not hold yet.
  std::uint32_t AddSection(std::string_view name);
  // Appends the section unless the map holds it; gives npos when it did.
  std::uint32_t AddSectionIfAbsent(std::string_view name);
  // Appends a lazy section read from the text (name, body) without a look-up; IndexAppended
  // then enters every section appended since `from` into the name index in one pass, and gives up
  // the later of two sections of the same name (a repeated header: the slot stays, not alive, so
  // that the slots still follow the text's headers). Gives whether there was such a repeat.
  // A name that continues the run joins it here, while its section is at hand; the others wait
  // for IndexAppended.
  void AppendLazy(std::string_view name, std::string_view body) {
    std::uint32_t number = 0;
    const bool joins =
        !m_Hashed && (m_HasRun ? ContinuesRun(name, number) : StartsRun(name, number));
    const std::uint32_t id = m_SectionList.size();
    Section& section = m_SectionList.grow();
    section.SetName(name);
    section.SetBody(body);
    section.alive = true;
    section.run = joins;
    section.hash = number;
    if (joins) {
      m_RunLast = number;
      return;
    }
    try {
      m_Pending.push_back(id);
    } catch (...) {
      m_SectionList.pop_back();
      throw;
    }
  }
  // Ends the body of the section AppendLazy appended last at `end` (known only at the next
  // header).
  void EndLastBody(const char* end) noexcept {
    Section& last = m_SectionList[m_SectionList.size() - 1];
    last.bodySize = static_cast<std::uint32_t>(end - last.Body());
  }
  bool IndexAppended(std::uint32_t from);
  // Whether every name is in the hash index (the names stopped fitting a run).
  [[nodiscard]] bool Hashed() const noexcept { return m_Hashed; }
  [[nodiscard]] static std::uint32_t HashName(std::string_view name) noexcept;
  [[nodiscard]] std::uint32_t FindKey(std::uint32_t section, std::string_view key) const;
  // Sets the key's value; an existing key keeps its position.
  void Set(std::uint32_t section, std::string_view key, std::string_view value);
  // Adds the key at the end unless the section holds it already (then nothing changes).
  void AddIfAbsent(std::uint32_t section, std::string_view key, std::string_view value);
  void RemoveEntry(std::uint32_t entry) noexcept;
  void RemoveKey(std::uint32_t section, std::string_view key) noexcept;
  // Removes the section and its keys; a later write appends it anew at the end.
  void RemoveSection(std::uint32_t section) noexcept;
  // Removes every key of the section; the section stays (and is no longer lazy).
  void ClearSection(std::uint32_t section) noexcept;

  // A lazy section holds no keys yet: its body (the text of its key lines) is parsed when it is
  // first used. TakeBody ends that (the keys then go in with AddIfAbsent); a parse that fails
  // part-way clears the section and gives the body back with RestoreBody.
  [[nodiscard]] bool Lazy(std::uint32_t s) const noexcept { return m_SectionList[s].lazy; }
  [[nodiscard]] std::string_view Body(std::uint32_t s) const noexcept {
    const Section& section = m_SectionList[s];
    return section.lazy ? std::string_view(section.Body(), section.bodySize) : std::string_view();
  }
  [[nodiscard]] std::string_view TakeBody(std::uint32_t s) noexcept {
    Section& section = m_SectionList[s];
    const std::string_view body = Body(s);
    section.SetNoKeys();
    return body;
  }
  void RestoreBody(std::uint32_t s, std::string_view body) noexcept {
    m_SectionList[s].SetBody(body);
  }
  void Clear() noexcept;

  // Iteration: section ids 0 .. SectionSlots()-1, skipping those that are not alive; the keys of
  // a section from FirstEntry through NextEntry until npos.
  [[nodiscard]] std::uint32_t SectionSlots() const noexcept { return m_SectionList.size(); }
  [[nodiscard]] bool SectionAlive(std::uint32_t s) const noexcept { return m_SectionList[s].alive; }
  [[nodiscard]] std::string_view SectionName(std::uint32_t s) const noexcept {
    return m_SectionList[s].Name();
  }
  [[nodiscard]] std::uint32_t EntryCount(std::uint32_t s) const noexcept {
    return m_SectionList[s].count;
  }
  [[nodiscard]] std::uint32_t FirstEntry(std::uint32_t s) const noexcept {
    return m_SectionList[s].lazy ? npos : m_SectionList[s].Head();
  }
  [[nodiscard]] std::uint32_t NextEntry(std::uint32_t e) const noexcept {
    return m_Entries[e].next;
  }
  [[nodiscard]] std::string_view Key(std::uint32_t e) const noexcept { return m_Entries[e].key; }
  [[nodiscard]] std::string_view Value(std::uint32_t e) const noexcept {
    return m_Entries[e].value;
  }
  [[nodiscard]] std::size_t LiveSections() const noexcept { return m_LiveSections; }
  // The highest N (at most `most`) of the alive sections named `prefix` + N, N in decimal without
  // leading zeros; 0 when there is none. Quick when `prefix` is the run's.
  [[nodiscard]] std::uint64_t HighestNumber(std::string_view prefix, std::uint64_t most) const;

  // Replaces every stored view (names, lazy bodies, keys, values that are not "no text") by
  // f(view), which must give a view of the same text; used to move the texts to new storage.
  template <class F>
  void RewriteViews(F&& f) {
    for (std::uint32_t s = 0; s < m_SectionList.size(); ++s) {
      Section& section = m_SectionList[s];
      if (!section.alive) continue;
      section.SetName(f(section.Name()));
      if (section.lazy) {
        section.SetBody(f(std::string_view(section.Body(), section.bodySize)));
        continue;  // no keys yet
      }
      for (std::uint32_t e = section.Head(); e != npos; e = m_Entries[e].next) {
        Entry& entry = m_Entries[e];
        entry.key = f(entry.key);
        if (entry.value.data() != nullptr) entry.value = f(entry.value);
      }
    }
  }

 private:
  // 32 bytes: a large document's table is one of these per section, written once on open. A
  // lazy section has a body and no keys, a parsed one keys and no body: one word holds the
  // body's address or the first and last key.
  struct Section {
    static constexpr std::uint64_t kNoKeys = ~std::uint64_t{0};  // Head() and Tail() are npos

    [[nodiscard]] std::string_view Name() const noexcept { return {nameData, nameSize}; }
    void SetName(std::string_view name) noexcept {
      nameData = name.data();
      nameSize = static_cast<std::uint32_t>(name.size());
    }
    // While lazy: the text of its key lines (bodySize bytes).
    [[nodiscard]] const char* Body() const noexcept {
      return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(link));
    }
    // Makes the section lazy with that body (it must hold no keys).
    void SetBody(std::string_view body) noexcept {
      link = reinterpret_cast<std::uintptr_t>(body.data());
      bodySize = static_cast<std::uint32_t>(body.size());
      lazy = true;
    }
    // Ends the lazy state: no body, no keys yet.
    void SetNoKeys() noexcept {
      link = kNoKeys;
      bodySize = 0;
      lazy = false;
    }
    // Once parsed: the first and the last of its keys (entry ids), or npos.
    [[nodiscard]] std::uint32_t Head() const noexcept { return static_cast<std::uint32_t>(link); }
    [[nodiscard]] std::uint32_t Tail() const noexcept {
      return static_cast<std::uint32_t>(link >> 32);
    }
    void SetHead(std::uint32_t head) noexcept {
      link = (link & ~std::uint64_t{0xFFFFFFFFu}) | head;
    }
    void SetTail(std::uint32_t tail) noexcept {
      link = (link & std::uint64_t{0xFFFFFFFFu}) | (std::uint64_t{tail} << 32);
    }

    const char* nameData = nullptr;
    std::uint64_t link = kNoKeys;  // lazy: the body's address; else Head() | Tail() << 32
    std::uint32_t nameSize = 0;
    std::uint32_t bodySize = 0;
    std::uint32_t hash = 0;  // HashName(name) once the map is hashed; before, in the run: number
    std::uint32_t count : 28 = 0;
    std::uint32_t run : 1 = 0;  // one of the run of numbered names (not hashed yet)
    std::uint32_t alive : 1 = 0;
    std::uint32_t indexed : 1 = 0;  // its keys are in m_KeyIndex (large sections only)
    std::uint32_t lazy : 1 = 0;     // its keys are still only text: Body()
  };
  static_assert(sizeof(Section) == 32);
  static_assert(sizeof(std::uintptr_t) <= sizeof(std::uint64_t));
  static constexpr std::uint32_t kMaxKeys = (1u << 28) - 1;
  struct Entry {
    std::string_view key;
    std::string_view value;
    std::uint32_t next = npos;
    std::uint32_t section = npos;  // npos once removed
  };
  [[nodiscard]] bool NameIs(std::uint32_t s, std::string_view name) const noexcept {
    const Section& section = m_SectionList[s];
    return section.alive && SameText(section.Name(), name);
  }
  // The last section found or the one after it, when it is `name` (lastFound follows), else npos.
  [[nodiscard, gnu::always_inline]] std::uint32_t NearSection(std::string_view name,
                                                              std::uint32_t& lastFound) const {
    if (lastFound >= m_SectionList.size()) return npos;
    if (NameIs(lastFound, name)) return lastFound;
    if (lastFound + 1 < m_SectionList.size() && NameIs(lastFound + 1, name)) return ++lastFound;
    return npos;
  }
  // FindSection past NearSection (which a name longer than kWordCompared bytes tries here).
  [[nodiscard]] std::uint32_t FindSectionFar(std::string_view name, std::uint32_t& lastFound) const;
  // The alive section of that name, by the index alone.
  [[nodiscard]] std::uint32_t Lookup(std::string_view name) const;
  // The same before the map is hashed, among the slots before `upTo`: the run's, else one of
  // the others.
  [[nodiscard]] std::uint32_t FindUnhashed(std::string_view name, std::uint32_t upTo) const;
  // The slot before `upTo` of the run whose number is `number`, alive or not, or npos.
  [[nodiscard]] std::uint32_t FindInRun(std::uint32_t number, std::uint32_t upTo) const noexcept;
  // Enters the new section `id` (alive, its name not held yet) into the name index.
  void Enter(std::uint32_t id);
  // Enters the new section `id` into the run if its name continues it.
  [[nodiscard]] bool JoinRun(std::uint32_t id);
  // The largest number a run's name may carry (nine digits: it is kept in the slot's hash).
  static constexpr std::uint64_t kRunMost = 999'999'999;
  // Whether `name` is the run's prefix and a number past the run's last, and that number. The
  // prefix does not end in a digit: a name that starts with it and goes on with digits only is
  // that prefix and a number. Every header of a numbered document is looked at here.
  [[nodiscard]] bool ContinuesRun(std::string_view name, std::uint32_t& number) const noexcept {
    const std::size_t prefix = m_RunPrefix.size();
    std::uint64_t n = 0;
    if (name.size() <= prefix || !SameBytes(name.data(), m_RunPrefix.data(), prefix) ||
        !DecimalUpTo(name.substr(prefix), kRunMost, n)) {
      return false;
    }
    number = static_cast<std::uint32_t>(n);
    return number > m_RunLast;
  }
  // Before the run has begun: whether `name` is numbered, and then the run begins with it.
  [[nodiscard]] bool StartsRun(std::string_view name, std::uint32_t& number);
  // Enters the new section `id` among the others, or hashes every name up to it once there
  // would be too many slots outside the run.
  void EnterOutsideRun(std::uint32_t id);
  // Puts every alive name of the slots before `upTo` into the hash index; the map is hashed
  // from then on. A failure leaves the map as it was.
  void HashAll(std::uint32_t upTo);
  [[nodiscard]] static std::uint32_t HashKey(std::uint32_t section, std::string_view key) noexcept;
  // Small sections are searched by walking their keys; larger ones go through m_KeyIndex.
  static constexpr std::uint32_t kIndexFrom = 8;
  void Append(std::uint32_t section, std::string_view key, std::string_view value);

  ChunkedVector<Section> m_SectionList;
  ChunkedVector<Entry> m_Entries;
  HashIndex m_SectionIndex;  // every alive name, once m_Hashed
  HashIndex m_KeyIndex;
  std::size_t m_LiveSections = 0;
  bool m_Hashed = false;
  bool m_HasRun = false;
  std::string m_RunPrefix;                   // the run's names: this and a number
  std::uint32_t m_RunLast = 0;               // the number of the run's last section
  std::vector<std::uint32_t> m_Others;       // alive sections outside the run, while not hashed
  std::vector<std::uint32_t> m_Pending;      // appended by AppendLazy outside the run, in order
  std::uint32_t m_OutsideRun = 0;            // slots outside the run, alive or not
  mutable std::uint32_t m_LastFound = npos;  // the section FindSection gave last (checked on use)
};

}  // namespace creel::ini_detail
