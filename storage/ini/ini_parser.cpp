#include "storage/ini/ini_parser.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "host/platform.h"
#include "storage/ini/ini_scan.h"
#include "storage/ini/ini_text.h"
#include "storage/ini/ini_values.h"

namespace creel {

using ini_detail::IsFlushedForm;
using ini_detail::LineEnd;
using ini_detail::NextBracket;
using ini_detail::NextCandidateLine;
using ini_detail::SafeEnd;
using ini_detail::SafeStart;
using ini_detail::SectionMap;

namespace {

bool HasLineBreak(std::string_view text) noexcept {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

// A write must read back as itself: refuse sections, keys and values that would break the
// document's lines or change meaning when the text is parsed again.
void CheckWrite(std::string_view section, std::string_view key,
                std::optional<std::string_view> value) {
  if (section.empty()) throw std::invalid_argument("INI section name must not be empty");
  if (HasLineBreak(section)) {
    throw std::invalid_argument("INI section name " + Quoted(section) +
                                " must not contain a line break");
  }
  const std::string where = " in INI section " + Quoted(section);
  if (key.empty()) throw std::invalid_argument("INI key must not be empty" + where);
  if (HasLineBreak(key)) {
    throw std::invalid_argument("INI key " + Quoted(key) + where +
                                " must not contain a line break");
  }
  if (key.find('=') != std::string_view::npos) {
    throw std::invalid_argument("INI key " + Quoted(key) + where + " must not contain \"=\"");
  }
  if (ini_detail::Trim(key) != key) {
    throw std::invalid_argument("INI key " + Quoted(key) + where +
                                " must not begin or end with white space");
  }
  if (value && HasLineBreak(*value)) {
    throw std::invalid_argument("INI value of key " + Quoted(key) + where +
                                " must not contain a line break");
  }
  if (value && key.front() == '[' && ini_detail::Trim(*value).ends_with(']')) {
    throw std::invalid_argument("INI key " + Quoted(key) + where + " with a value ending in \"]\"" +
                                " would read back as a section header");
  }
}

void AppendKeyLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.push_back('=');
  out.append(value);  // "no text" appends nothing
  out.push_back('\n');
}

}  // namespace

std::uint64_t SectionNumber(std::string_view name, std::string_view prefix,
                            std::uint64_t most) noexcept {
  return ini_detail::NumberAfter(name, prefix, most);
}

INIParser::INIParser() : m_iniString(std::make_shared<const std::optional<std::string>>()) {}

INIParser::~INIParser() = default;

void INIParser::SetText(std::optional<std::string> text) {
  m_ParsedText = nullptr;
  m_Retired.push_back(std::move(m_iniString));
  m_iniString = std::make_shared<const std::optional<std::string>>(std::move(text));
  if (m_Retired.size() > 2) {
    // Move what the maps still refer to into fresh storage, so that repeated flushes do not
    // keep every earlier text alive.
    ini_detail::TextArena fresh;
    auto copy = [&](std::string_view view) { return fresh.Store(view); };
    m_Sections.RewriteViews(copy);
    m_Modified.RewriteViews(copy);
    m_Arena = std::move(fresh);
    m_Retired.clear();
  }
}

void INIParser::Open(const std::string& path) {
  {
    // The earlier document goes first (every Open drops pending changes), so that a store never
    // waits for one lock while holding another.
    std::lock_guard lock(m_Lock);
    m_FileName.reset();
    m_FileLock.Release();
    m_LockDeferred = false;
    m_CacheKey.clear();
  }
  // Refuse special files before the lock file is made beside them.
  ini_detail::CheckRegularOrMissing(path);
  const std::string target = ini_detail::DocumentTarget(path);
  ini_detail::DocumentLock fileLock;
  const bool locked = ini_detail::DocumentLock::TryAcquire(target, path, fileLock);
  if (fileLock.Held()) ini_detail::RemoveStaleTemporaryFiles(target);
  // Without the lock, the identity of the file read tells a later write whether it is still the
  // document this store holds.
  // The identity of the file read tells a later write whether it is still the document this
  // store holds (another process's save without the lock, or another store of this process).
  ini_detail::FileIdentity identity;
  ini_detail::FileIdentity* const seen = &identity;
  // The cached text is used only when the file now holds exactly its bytes.
  ini_detail::DocumentCache& cache = ini_detail::DocumentCache::Instance();
  const std::optional<ini_detail::CachedDocument> cached = cache.Find(target);
  bool same = false;
  std::optional<std::string> text =
      cached ? ini_detail::ReadFileIfExists(path, **cached->text, same, seen)
             : ini_detail::ReadFileIfExists(path, seen);
  if (!text) {
    const ini_detail::FileIdentity made = ini_detail::CreateEmptyFile(path);
    identity = made;
    // Without the lock another process may have made the file first: read what it holds.
    if (!locked && made.size != 0) text = ini_detail::ReadFileIfExists(path, seen);
    if (!text) text.emplace();
  }
  std::lock_guard lock(m_Lock);
  m_FileName = path;
  m_FileLock = std::move(fileLock);
  m_LockDeferred = !locked;
  m_ReadIdentity = identity;
  if (same) {
    Adopt(*cached);
  } else {
    Initialize(std::move(*text), false);
    const std::string& now = **m_iniString;
    if (!now.empty() && ini_detail::DecodesAsItself(now)) {
      cache.Put(target, {m_iniString, nullptr});
    } else {
      cache.Erase(target);
    }
  }
  m_CacheKey = target;
  m_Donatable = true;
}

ini_detail::WriteTurn INIParser::TakeWriteTurn() {
  ini_detail::WriteTurn turn = ini_detail::WriteTurn::Take(
      ini_detail::DocumentTarget(*m_FileName), *m_FileName, ini_detail::DocumentLock::WaitBound());
  if (ini_detail::IdentityOf(*m_FileName) != m_ReadIdentity) {
    throw IniFileBusy("cannot save the INI file \"" + *m_FileName +
                      "\": another save changed it since it was read");
  }
  return turn;
}

void INIParser::NoteWritten() { m_ReadIdentity = ini_detail::IdentityOf(*m_FileName); }

void INIParser::TakeDeferredLock() {
  m_FileLock = ini_detail::DocumentLock::AcquireToSave(*m_FileName, m_ReadIdentity);
  m_LockDeferred = false;
}

void INIParser::ClearOwnTable() {
  m_Sections.Clear();
  m_Modified.Clear();
  m_Arena.Clear();
  m_Retired.clear();
  m_CacheModified = false;
  m_KeysRemoved = false;
  m_SectionsRemoved = false;
}

void INIParser::Adopt(const ini_detail::CachedDocument& cached) {
  m_Retired.push_back(std::move(m_iniString));
  m_iniString = cached.text;
  m_AutoFlush = false;
  if (!cached.index) {
    Refresh();
    return;
  }
  ClearOwnTable();
  m_Shared = cached.index;
  m_SharedLastFound = SectionMap::npos;
  m_ParsedText = (*m_iniString)->data();
  m_Indexed = m_Shared->indexed;
  m_TextSlots = m_Shared->textSlots;
  m_HasRepeatedHeaders = m_Shared->repeatedHeaders;
}

void INIParser::Detach() const {
  if (!m_Shared) return;
  m_Sections = m_Shared->sections;
  if (m_Shared->text != m_iniString) m_Retired.push_back(m_Shared->text);  // the copy's views
  m_Shared.reset();
}

void INIParser::DonateToCache() {
  if (m_CacheKey.empty() || m_Shared || !*m_iniString) return;
  const std::string& text = **m_iniString;
  if (text.empty() || !ini_detail::DecodesAsItself(text)) return;
  auto index = std::make_shared<ini_detail::IndexedText>();
  index->text = m_iniString;
  index->sections = std::move(m_Sections);
  m_Sections.Clear();
  index->indexed = m_Indexed;
  index->textSlots = m_TextSlots;
  index->repeatedHeaders = m_HasRepeatedHeaders;
  m_Shared = index;  // the maps still answer reads after Close
  m_SharedLastFound = SectionMap::npos;
  ini_detail::DocumentCache::Instance().Put(m_CacheKey, {m_iniString, std::move(index)});
}

void INIParser::Open(const TextResource* resource) {
  {
    std::lock_guard lock(m_Lock);
    m_FileName.reset();
    m_FileLock.Release();
    m_LockDeferred = false;
    m_CacheKey.clear();
    if (resource == nullptr) {
      error = 1;
      Initialize(std::string(), false);
      return;
    }
  }
  std::string path = host::Paths::PersistentData() + "/" + resource->name;
  ini_detail::CheckRegularOrMissing(path);
  const std::string target = ini_detail::DocumentTarget(path);
  ini_detail::DocumentLock fileLock;
  // No persistent folder yet: nothing to lock, the shipped text stands (a write reports it).
  const bool locked = ini_detail::DocumentLock::TryAcquire(target, path, fileLock);
  if (fileLock.Held()) ini_detail::RemoveStaleTemporaryFiles(target);
  ini_detail::FileIdentity identity;
  std::optional<std::string> text = ini_detail::ReadFileIfExists(path, &identity);
  std::lock_guard lock(m_Lock);
  m_FileName = std::move(path);
  m_FileLock = std::move(fileLock);
  m_LockDeferred = !locked;
  m_ReadIdentity = identity;
  Initialize(text ? std::move(*text) : resource->text, false);
}

void INIParser::OpenFromString(std::string str) {
  std::lock_guard lock(m_Lock);
  m_FileName.reset();
  m_FileLock.Release();
  m_LockDeferred = false;
  m_CacheKey.clear();
  Initialize(std::move(str), false);
}

void INIParser::Close() {
  std::lock_guard lock(m_Lock);
  PerformFlush(true);
  if (m_Donatable) DonateToCache();
  m_Donatable = false;
  m_CacheKey.clear();
  m_FileName.reset();
  m_FileLock.Release();
  m_LockDeferred = false;
  SetText(std::nullopt);
}

void INIParser::Initialize(std::string iniString, bool AutoFlush) {
  std::lock_guard lock(m_Lock);
  SetText(std::move(iniString));
  m_AutoFlush = AutoFlush;
  Refresh();
}

void INIParser::Refresh(bool whole) {
  std::lock_guard lock(m_Lock);
  m_Shared.reset();
  m_SharedLastFound = SectionMap::npos;
  m_Donatable = false;
  ClearOwnTable();
  m_Indexed = false;
  m_HasRepeatedHeaders = false;
  m_TextSlots = 0;
  if (!*m_iniString) return;
  m_ParsedText = (*m_iniString)->data();
  const std::string_view text = **m_iniString;
  // Text with line breaks of "\n" only (every text the store writes) is indexed by its headers;
  // other text is parsed whole, line by line (also text too long for the index's 32-bit sizes).
  if (!whole && text.size() < 0xFFFFFFFFu &&
      std::memchr(text.data(), '\r', text.size()) == nullptr) {
    IndexSections(text);
    m_Indexed = true;
    m_TextSlots = m_Sections.SectionSlots();
    return;
  }
  ini_detail::LineReader lines(text);
  std::string_view raw;
  std::uint32_t current = SectionMap::npos;
  while (lines.Next(raw)) {
    const std::string_view line = ini_detail::Trim(raw);
    if (line.empty()) continue;
    if (const auto name = ini_detail::ParseSectionName(line)) {
      // A repeated header and its keys are skipped.
      current = m_Sections.AddSectionIfAbsent(*name);
      continue;
    }
    std::string_view key;
    std::string_view value;
    if (current != SectionMap::npos && ini_detail::ParseKeyValuePair(line, key, value)) {
      m_Sections.AddIfAbsent(current, key, value);
    }
  }
}

void INIParser::IndexSections(std::string_view text) {
  // A header line is one whose first "[" has only white space before it; the search jumps from
  // one "[" to the next and visits the rest of a line only when the "[" is not its first text.
  // Each header goes straight into the table (its body ends where the next header starts); the
  // name index takes them in one pass at the end.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const std::uint32_t first = m_Sections.SectionSlots();
  bool open = false;  // a section was appended whose body is not closed yet
  const char* p = begin;
  while (p < end) {
    const char* const bracket = NextBracket(p, end);
    if (bracket == end) break;
    const char* start = bracket;
    while (start > p && start[-1] != '\n') --start;  // p is always at a line start
    const char* stop = LineEnd(bracket, end);
    p = stop < end ? stop + 1 : end;
    std::string_view name;
    if (start == bracket && stop - bracket >= 3 && stop[-1] == ']') {
      // The common header: no white space around it.
      name = std::string_view(bracket + 1, static_cast<std::size_t>(stop - bracket - 2));
    } else {
      const std::string_view before(start, static_cast<std::size_t>(bracket - start));
      if (!before.empty() && !ini_detail::Trim(before).empty()) continue;  // "[" inside a line
      const std::string_view line =
          ini_detail::Trim(std::string_view(start, static_cast<std::size_t>(stop - start)));
      const auto parsed = ini_detail::ParseSectionName(line);
      if (!parsed) continue;
      name = *parsed;
    }
    if (open) m_Sections.EndLastBody(start);
    m_Sections.AppendLazy(name, std::string_view(p, 0));
    open = true;
  }
  if (open) m_Sections.EndLastBody(end);
  m_HasRepeatedHeaders = m_Sections.IndexAppended(first);
}

namespace {

// Reads one key line of a lazy body (without its "\n"): gives whether it is one, with its key
// and value. A key line whose ends and the bytes around its first "=" cannot be white space
// needs no trimming; any other line takes the full rules.
bool BodyLine(std::string_view raw, std::string_view& key, std::string_view& value) noexcept {
  // Trimming takes only white space, so a line without "=" is no key line either way.
  const void* eqAt = raw.empty() ? nullptr : std::memchr(raw.data(), '=', raw.size());
  if (eqAt == nullptr) return false;
  const auto eq = static_cast<std::size_t>(static_cast<const char*>(eqAt) - raw.data());
  const auto at = [&raw](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
  if (eq > 0 && SafeStart(at(0)) && SafeEnd(at(eq - 1)) && SafeEnd(at(raw.size() - 1)) &&
      (eq + 1 == raw.size() || SafeStart(at(eq + 1)))) {
    key = std::string_view(raw.data(), eq);
    value = std::string_view(raw.data() + eq + 1, raw.size() - eq - 1);
    return true;
  }
  const std::string_view line = ini_detail::Trim(raw);
  return !line.empty() && ini_detail::ParseKeyValuePair(line, key, value);
}

// Calls f(key, value) for the key lines of a lazy body ("\n" line breaks only), in order, until
// f returns true; gives whether it did.
template <class F>
bool ForEachBodyKey(std::string_view body, F&& f) {
  const char* const begin = body.data();
  const char* const end = begin + body.size();
  std::string_view key;
  std::string_view value;
  for (const char* p = begin; p < end;) {
    const char* const stop = LineEnd(p, end, begin);
    if (BodyLine(std::string_view(p, static_cast<std::size_t>(stop - p)), key, value) &&
        f(key, value)) {
      return true;
    }
    p = stop + 1;
  }
  return false;
}

// The value of the first key line of a lazy body whose key is `key` (as ForEachBodyKey would
// find it). A key whose ends cannot be white space can only be the key of a line that begins
// with it, unless the line begins with what may be white space: the other lines are passed over
// after a look at their first byte. (No line's key holds a "=", so neither can a key that is
// found.)
std::optional<std::string_view> FindBodyKey(std::string_view body, std::string_view key) noexcept {
  std::string_view k;
  std::string_view v;
  const std::size_t n = key.size();
  const char* const begin = body.data();
  const char* const end = begin + body.size();
  if (n == 0 || !SafeStart(static_cast<unsigned char>(key.front())) ||
      !SafeEnd(static_cast<unsigned char>(key.back()))) {
    std::optional<std::string_view> found;
    (void)ForEachBodyKey(body, [&](std::string_view lineKey, std::string_view value) {
      if (lineKey != key) return false;
      found = value;
      return true;
    });
    return found;
  }
  const char first = key.front();
  for (const char* p = begin; p < end;) {
    if (*p != first && SafeStart(static_cast<unsigned char>(*p))) {
      // Neither the key's line nor one that may begin with white space: on to the next line
      // that may be, sixteen bytes a step.
      p = NextCandidateLine(p, end, begin, first);
      if (p == end) break;
    }
    const char* const stop = LineEnd(p, end, begin);
    const auto size = static_cast<std::size_t>(stop - p);
    bool whole = false;  // the line needs the full rules
    if (size > n && *p == first && ini_detail::SameBytes(p, key.data(), n)) {
      if (p[n] == '=') {
        if (ini_detail::HoldsByte(key.data(), n, '=')) return std::nullopt;
        const std::string_view rest(p + n + 1, size - n - 1);
        if (rest.empty() || (SafeStart(static_cast<unsigned char>(rest.front())) &&
                             SafeEnd(static_cast<unsigned char>(rest.back())))) {
          return rest;
        }
        return ini_detail::Trim(rest);
      }
      whole = true;  // e.g. "Name =": the key may still be its trim
    } else {
      whole = size != 0 && !SafeStart(static_cast<unsigned char>(*p));
    }
    if (whole && BodyLine(std::string_view(p, size), k, v) && k == key) return v;
    p = stop + 1;
  }
  return std::nullopt;
}

// Lazy bodies up to this size are searched on each read instead of being parsed into the table
// (a catch log's record is about fifty bytes); larger ones are parsed once.
constexpr std::size_t kSearchedBody = 512;

}  // namespace

void INIParser::Materialize(std::uint32_t section) const {
  if (!Sections().Lazy(section)) return;
  Detach();
  const std::string_view body = m_Sections.TakeBody(section);
  try {
    (void)ForEachBodyKey(body, [&](std::string_view key, std::string_view value) {
      m_Sections.AddIfAbsent(section, key, value);
      return false;
    });
  } catch (...) {
    // A failure part-way leaves the section to parse again.
    m_Sections.ClearSection(section);
    m_Sections.RestoreBody(section, body);
    throw;
  }
}

std::optional<std::string_view> INIParser::FindKeyIn(std::uint32_t section,
                                                     std::string_view key) const {
  const SectionMap& sections = Sections();
  if (sections.Lazy(section) && sections.Body(section).size() <= kSearchedBody) {
    // The first line of a key is the one a parse keeps.
    return FindBodyKey(sections.Body(section), key);
  }
  if (m_Shared && !sections.Lazy(section)) {
    const std::uint32_t e = sections.FindKey(section, key);
    if (e == SectionMap::npos) return std::nullopt;
    return sections.Value(e);
  }
  Materialize(section);
  const std::uint32_t e = m_Sections.FindKey(section, key);
  if (e == SectionMap::npos) return std::nullopt;
  return m_Sections.Value(e);
}

void INIParser::WalkSections(std::span<const std::string_view> keys, Walker walker,
                             void* context) const {
  if (keys.size() > kMostWalkedKeys) {
    throw std::invalid_argument("at most " + std::to_string(kMostWalkedKeys) +
                                " keys are read per section in one walk");
  }
  std::lock_guard lock(m_Lock);
  const SectionMap& sections = Sections();
  std::array<std::optional<std::string_view>, kMostWalkedKeys> values;
  const SectionValues found(values.data(), keys.size());
  for (std::uint32_t s = 0; s < sections.SectionSlots(); ++s) {
    if (!sections.SectionAlive(s)) continue;
    std::fill_n(values.begin(), keys.size(), std::nullopt);
    if (sections.Lazy(s)) {
      // The first line of each key, as a parse keeps it; done once every key is found.
      std::size_t missing = keys.size();
      (void)ForEachBodyKey(sections.Body(s), [&](std::string_view key, std::string_view value) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
          if (!values[i] && ini_detail::SameText(key, keys[i])) {
            values[i] = value;
            --missing;
          }
        }
        return missing == 0;
      });
    } else {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t e = sections.FindKey(s, keys[i]);
        if (e != SectionMap::npos) values[i] = sections.Value(e);
      }
    }
    if (!walker(context, sections.SectionName(s), found)) return;
  }
}

void INIParser::PerformFlush(bool closing) {
  if (!m_CacheModified) return;
  // Before anything is merged: a save that cannot have the lock leaves the store as it was.
  if (m_LockDeferred && m_FileName) TakeDeferredLock();
  ini_detail::WriteTurn turn;
  if (m_FileName) turn = TakeWriteTurn();
  m_CacheModified = false;
  Detach();
  // The file changes (or a failed write may have left it as it was): its cache entry goes,
  // the next Open reads it afresh.
  if (m_FileName && !m_CacheKey.empty()) ini_detail::DocumentCache::Instance().Erase(m_CacheKey);

  const std::string_view old = *m_iniString ? std::string_view(**m_iniString) : std::string_view();
  std::size_t extra = 0;
  for (std::uint32_t s = 0; s < m_Modified.SectionSlots(); ++s) {
    if (!m_Modified.SectionAlive(s)) continue;
    extra += m_Modified.SectionName(s).size() + 4;
    for (auto e = m_Modified.FirstEntry(s); e != SectionMap::npos; e = m_Modified.NextEntry(e)) {
      extra += m_Modified.Key(e).size() + m_Modified.Value(e).size() + 2;
    }
  }

  std::uint32_t pending = SectionMap::npos;  // this section's table in m_Modified
  std::uint32_t current = SectionMap::npos;  // this section's table in m_Sections
  bool drop = false;

  // While the text is the one the maps were parsed from, the first header of each section is
  // the one its name points to, met in the order of m_Sections: a cursor finds its table
  // without a look-up, and its key lines are all held unless a key was deleted since.
  const bool parsedText = m_ParsedText != nullptr;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingBySlot;  // (m_Sections, m_Modified)
  if (parsedText) {
    for (std::uint32_t s = 0; s < m_Modified.SectionSlots(); ++s) {
      if (!m_Modified.SectionAlive(s)) continue;
      const std::uint32_t slot = m_Sections.FindSection(m_Modified.SectionName(s));
      if (slot != SectionMap::npos) pendingBySlot.emplace_back(slot, s);
    }
    std::sort(pendingBySlot.begin(), pendingBySlot.end());
  }
  std::uint32_t cursor = 0;
  std::size_t pendingCursor = 0;
  bool allKeysHeld = false;

  // The text of the changed sections and of everything the old text did not have; the rest of
  // the new document may be spans of the old text (see below).
  std::string out;

  auto finishSection = [&] {
    if (pending == SectionMap::npos || m_Modified.EntryCount(pending) == 0) return;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    out.push_back('\n');
    for (auto e = m_Modified.FirstEntry(pending); e != SectionMap::npos;
         e = m_Modified.NextEntry(e)) {
      AppendKeyLine(out, m_Modified.Key(e), m_Modified.Value(e));
    }
    out.push_back('\n');
    m_Modified.ClearSection(pending);
  };

  // The merge of old lines, line by line: each kept line trimmed, a pending key's line replaced
  // by its new value, keys the table no longer holds dropped, pending keys the section did not
  // have added at its end.
  auto mergeLines = [&](std::string_view text) {
    ini_detail::LineReader lines(text);
    std::string_view raw;
    while (lines.Next(raw)) {
      const std::string_view line = ini_detail::Trim(raw);
      if (const auto name = ini_detail::ParseSectionName(line)) {
        finishSection();
        bool found = false;
        if (parsedText && cursor < m_Sections.SectionSlots() &&
            m_Sections.SectionName(cursor).data() == name->data()) {
          const std::uint32_t slot = cursor++;
          if (m_Sections.SectionAlive(slot)) {
            found = true;
            current = slot;
            while (pendingCursor < pendingBySlot.size() &&
                   pendingBySlot[pendingCursor].first < slot) {
              ++pendingCursor;
            }
            pending =
                pendingCursor < pendingBySlot.size() && pendingBySlot[pendingCursor].first == slot
                    ? pendingBySlot[pendingCursor].second
                    : SectionMap::npos;
          }
        }
        // A lazy section lost no key (deleting one parses it first).
        allKeysHeld = found && (!m_KeysRemoved || m_Sections.Lazy(current));
        if (!found) {
          pending = m_Modified.FindSection(*name);
          current = m_Sections.FindSection(*name);
        }
        drop = current == SectionMap::npos;
        if (!drop) {
          out.append(line);
          out.push_back('\n');
        }
        // A section never used since the parse, whose lines are already as a flush writes them,
        // goes over as one span.
        if (found && m_Sections.Lazy(current) && pending == SectionMap::npos) {
          const std::string_view body = m_Sections.Body(current);
          const std::string_view rest = lines.Rest();
          if (rest.data() == body.data() && body.size() <= rest.size() && IsFlushedForm(body)) {
            out.append(body);
            if (!body.empty() && body.back() != '\n') out.push_back('\n');
            lines = ini_detail::LineReader(rest.substr(body.size()));
          }
        }
        continue;
      }
      std::string_view key;
      std::string_view value;
      const bool isKey = ini_detail::ParseKeyValuePair(line, key, value);
      if (isKey) {
        if (pending != SectionMap::npos) {
          const std::uint32_t e = m_Modified.FindKey(pending, key);
          if (e != SectionMap::npos) {
            // The old line is replaced by the pending value.
            AppendKeyLine(out, key, m_Modified.Value(e));
            m_Modified.RemoveEntry(e);
            continue;
          }
        }
        if (current != SectionMap::npos && !allKeysHeld) {
          Materialize(current);
          drop = m_Sections.FindKey(current, key) == SectionMap::npos;
        }
        if (drop) continue;
      }
      out.append(line);
      out.push_back('\n');
    }
  };

  // The new document in order: spans of the old text (data() inside `old`) and ranges of `out`
  // (kept as offsets while `out` grows).
  struct Piece {
    std::string_view oldText;
    std::size_t from = 0;
    std::size_t to = 0;
  };
  std::vector<Piece> pieces;
  auto outPiece = [&](std::size_t from) {
    if (out.size() > from) pieces.push_back({{}, from, out.size()});
  };

  // With every section of the parsed text still there once (no repeated header, nothing
  // deleted), a section without pending keys comes out as its old lines trimmed: the text
  // between two changed sections is copied as it is when its lines need no trimming. Only the
  // changed sections go through the line merge.
  const bool spans = parsedText && m_Indexed && !m_HasRepeatedHeaders && !m_SectionsRemoved &&
                     !m_KeysRemoved && !old.empty();
  if (spans) {
    out.reserve(extra + 64 * pendingBySlot.size() + 16);
    const char* const oldEnd = old.data() + old.size();
    // The start of a text section's header line.
    auto lineStart = [&](std::uint32_t slot) {
      const char* p = m_Sections.SectionName(slot).data();
      while (p > old.data() && p[-1] != '\n') --p;
      return p;
    };
    auto copyOld = [&](const char* from, const char* to) {
      if (from == to) return;
      const std::string_view text(from, static_cast<std::size_t>(to - from));
      if (IsFlushedForm(text)) {
        pieces.push_back({text});
        if (to == oldEnd && text.back() != '\n') {
          const std::size_t at = out.size();
          out.push_back('\n');
          outPiece(at);
        }
        return;
      }
      const std::size_t at = out.size();
      ini_detail::LineReader lines(text);
      std::string_view raw;
      while (lines.Next(raw)) {
        out.append(ini_detail::Trim(raw));
        out.push_back('\n');
      }
      outPiece(at);
    };
    const char* copied = old.data();
    for (const auto& [slot, modified] : pendingBySlot) {
      (void)modified;
      if (slot >= m_TextSlots) break;  // sections added since the parse: after the old text
      const char* regionStart = lineStart(slot);
      const char* regionEnd = slot + 1 < m_TextSlots ? lineStart(slot + 1) : oldEnd;
      copyOld(copied, regionStart);
      const std::size_t at = out.size();
      cursor = slot;
      mergeLines(std::string_view(regionStart, static_cast<std::size_t>(regionEnd - regionStart)));
      finishSection();
      pending = SectionMap::npos;
      outPiece(at);
      copied = regionEnd;
    }
    copyOld(copied, oldEnd);
  } else {
    out.reserve(old.size() + extra + 16);
    mergeLines(old);
    finishSection();
  }

  // Sections the old text did not have, in the order they were first written.
  const std::size_t added = out.size();
  for (std::uint32_t s = 0; s < m_Modified.SectionSlots(); ++s) {
    if (!m_Modified.SectionAlive(s) || m_Modified.EntryCount(s) == 0) continue;
    out.append("\n[");
    out.append(m_Modified.SectionName(s));
    out.append("]\n");
    for (auto e = m_Modified.FirstEntry(s); e != SectionMap::npos; e = m_Modified.NextEntry(e)) {
      AppendKeyLine(out, m_Modified.Key(e), m_Modified.Value(e));
    }
  }
  m_Modified.Clear();

  if (!spans) {
    // The merged text stands even when writing the file fails.
    SetText(std::move(out));
    if (!m_FileName) return;
    const std::string& text = **m_iniString;
    // No file is written that the store could not read back.
    if (text.size() > ini_detail::kMaxDocumentBytes)
      ini_detail::ThrowTooLargeToSave(*m_FileName, text.size());
    ini_detail::ReplaceFile(*m_FileName, text);
    NoteWritten();
    return;
  }
  outPiece(added);
  std::vector<std::string_view> views;
  views.reserve(pieces.size());
  for (const Piece& piece : pieces) {
    views.push_back(piece.oldText.data() != nullptr
                        ? piece.oldText
                        : std::string_view(out).substr(piece.from, piece.to - piece.from));
  }
  auto joined = [&views] {
    std::size_t size = 0;
    for (const std::string_view view : views) size += view.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view view : views) text.append(view);
    return text;
  };
  if (!m_FileName) {
    SetText(joined());
    return;
  }
  std::size_t size = 0;
  for (const std::string_view view : views) size += view.size();
  if (size > ini_detail::kMaxDocumentBytes) {
    SetText(joined());  // as after a failed write
    ini_detail::ThrowTooLargeToSave(*m_FileName, size);
  }
  try {
    ini_detail::ReplaceFile(*m_FileName, views);
    NoteWritten();
  } catch (...) {
    SetText(joined());  // the merged text stands even when writing the file fails
    throw;
  }
  // Closing forgets the text next: the new one is not built in memory at all.
  if (!closing) SetText(joined());
}

void INIParser::WriteText(std::string_view section, std::string_view key,
                          std::optional<std::string_view> value) {
  CheckWrite(section, key, value);
  std::lock_guard lock(m_Lock);
  Detach();
  m_Donatable = false;
  m_CacheModified = true;
  std::uint32_t s = m_Sections.FindSection(section);
  const std::string_view name =
      s == SectionMap::npos ? m_Arena.Store(section) : m_Sections.SectionName(s);
  if (s == SectionMap::npos) s = m_Sections.AddSection(name);
  Materialize(s);
  const std::uint32_t e = m_Sections.FindKey(s, key);
  const std::string_view storedKey = e == SectionMap::npos ? m_Arena.Store(key) : m_Sections.Key(e);
  const std::string_view storedValue = value ? m_Arena.Store(*value) : std::string_view();
  m_Sections.Set(s, storedKey, storedValue);
  m_Modified.Set(m_Modified.FindOrAddSection(name), storedKey, storedValue);
  if (m_AutoFlush) PerformFlush();
}

std::optional<std::string_view> INIParser::Find(std::string_view section,
                                                std::string_view key) const {
  const std::uint32_t s = FindSectionId(section);
  if (s == SectionMap::npos) return std::nullopt;
  return FindKeyIn(s, key);
}

// ---- reads ----

std::string INIParser::ReadValue(std::string_view section, std::string_view key,
                                 const char* defaultValue) {
  std::lock_guard lock(m_Lock);
  const auto found = Find(section, key);
  if (!found) return defaultValue ? std::string(defaultValue) : std::string();
  return std::string(*found);
}

std::string INIParser::ReadValue(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) {
  std::lock_guard lock(m_Lock);
  const auto found = Find(section, key);
  if (!found) return defaultValue;
  return std::string(*found);
}

std::optional<std::string> INIParser::ReadValue(std::string_view section, std::string_view key,
                                                const std::optional<std::string>& defaultValue) {
  std::lock_guard lock(m_Lock);
  const auto found = Find(section, key);
  if (!found) return defaultValue;
  if (found->data() == nullptr) return std::nullopt;
  return std::string(*found);
}

bool INIParser::ReadValue(std::string_view section, std::string_view key, bool defaultValue) {
  std::lock_guard lock(m_Lock);
  const auto found = Find(section, key);
  if (!found || found->data() == nullptr) return defaultValue;
  const auto number = ini_detail::ParseInt32Plain(*found);
  return number ? *number != 0 : defaultValue;
}

std::int32_t INIParser::ReadValue(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) {
  std::lock_guard lock(m_Lock);
  const auto found = Find(section, key);
  if (!found || found->data() == nullptr) return defaultValue;
  return ini_detail::ParseInt32(*found).value_or(defaultValue);
}

std::int64_t INIParser::ReadValue(std::string_view section, std::string_view key,
                                  std::int64_t defaultValue) {
  std::lock_guard lock(m_Lock);
  const auto found = Find(section, key);
  if (!found || found->data() == nullptr) return defaultValue;
  return ini_detail::ParseInt64(*found).value_or(defaultValue);
}

double INIParser::ReadValue(std::string_view section, std::string_view key, double defaultValue) {
  std::lock_guard lock(m_Lock);
  // The default goes through its text form, so it comes back rounded to 15 digits.
  const std::string defaultText = ini_detail::FormatDouble(defaultValue);
  const double rounded = ini_detail::ParseDouble(defaultText).value_or(defaultValue);
  const auto found = Find(section, key);
  if (!found) return rounded;
  if (found->data() == nullptr) return defaultValue;
  return ini_detail::ParseDouble(*found).value_or(defaultValue);
}

std::optional<std::vector<std::uint8_t>> INIParser::ReadValue(
    std::string_view section, std::string_view key,
    const std::optional<std::vector<std::uint8_t>>& defaultValue) {
  std::lock_guard lock(m_Lock);
  const std::optional<std::string> encodedDefault = ini_detail::EncodeByteArray(defaultValue);
  std::optional<std::string_view> text;
  if (const auto found = Find(section, key)) {
    if (found->data() != nullptr) text = *found;
  } else if (encodedDefault) {
    text = *encodedDefault;
  }
  try {
    return ini_detail::DecodeByteArray(text);
  } catch (const ini_detail::NotHexadecimal&) {
    return defaultValue;
  }
}

LocalDateTime INIParser::ReadValue(std::string_view section, std::string_view key,
                                   LocalDateTime defaultValue) {
  std::lock_guard lock(m_Lock);
  const auto found = Find(section, key);
  if (!found || found->data() == nullptr) return defaultValue;
  return ini_detail::ParseDateTime(*found).value_or(defaultValue);
}

// ---- writes ----

void INIParser::WriteValue(std::string_view section, std::string_view key, const char* value) {
  WriteText(section, key, value ? std::optional<std::string_view>(value) : std::nullopt);
}

void INIParser::WriteValue(std::string_view section, std::string_view key,
                           const std::string& value) {
  WriteText(section, key, std::string_view(value));
}

void INIParser::WriteValue(std::string_view section, std::string_view key, std::string_view value) {
  WriteText(section, key, value);
}

void INIParser::WriteValue(std::string_view section, std::string_view key,
                           const std::optional<std::string>& value) {
  WriteText(section, key, value ? std::optional<std::string_view>(*value) : std::nullopt);
}

void INIParser::WriteValue(std::string_view section, std::string_view key, bool value) {
  WriteText(section, key, value ? std::string_view("1") : std::string_view("0"));
}

void INIParser::WriteValue(std::string_view section, std::string_view key, std::int32_t value) {
  WriteText(section, key, std::to_string(value));
}

void INIParser::WriteValue(std::string_view section, std::string_view key, std::int64_t value) {
  WriteText(section, key, std::to_string(value));
}

void INIParser::WriteValue(std::string_view section, std::string_view key, double value) {
  WriteText(section, key, ini_detail::FormatDouble(value));
}

void INIParser::WriteValue(std::string_view section, std::string_view key,
                           const std::optional<std::vector<std::uint8_t>>& value) {
  const std::optional<std::string> text = ini_detail::EncodeByteArray(value);
  WriteText(section, key, text ? std::optional<std::string_view>(*text) : std::nullopt);
}

void INIParser::WriteValue(std::string_view section, std::string_view key, LocalDateTime value) {
  const auto text = ini_detail::FormatDateTime(value);
  if (!text) {
    throw std::invalid_argument("INI date-time for key " + Quoted(key) +
                                " is outside the years 1 to 9999");
  }
  WriteText(section, key, *text);
}

// ---- sections and keys ----

bool INIParser::IsSectionExists(std::string_view section) const {
  std::lock_guard lock(m_Lock);
  return FindSectionId(section) != SectionMap::npos;
}

bool INIParser::IsKeyExists(std::string_view section, std::string_view key) const {
  std::lock_guard lock(m_Lock);  // a first look at a section parses its keys
  const std::uint32_t s = FindSectionId(section);
  if (s == SectionMap::npos) return false;
  return FindKeyIn(s, key).has_value();
}

std::vector<std::string> INIParser::SectionNames() const {
  std::lock_guard lock(m_Lock);
  const SectionMap& sections = Sections();
  std::vector<std::string> names;
  names.reserve(sections.LiveSections());
  for (std::uint32_t s = 0; s < sections.SectionSlots(); ++s) {
    if (sections.SectionAlive(s)) names.emplace_back(sections.SectionName(s));
  }
  return names;
}

std::uint64_t INIParser::HighestSectionNumber(std::string_view prefix, std::uint64_t most) const {
  std::lock_guard lock(m_Lock);
  return Sections().HighestNumber(prefix, most);
}

void INIParser::SectionDelete(std::string_view section) {
  // The lock comes before the existence check, so that a delete never races another thread.
  std::lock_guard lock(m_Lock);
  if (!IsSectionExists(section)) return;
  Detach();
  m_Donatable = false;
  m_CacheModified = true;
  m_SectionsRemoved = true;
  m_Sections.RemoveSection(m_Sections.FindSection(section));
  m_Modified.RemoveSection(m_Modified.FindSection(section));
  if (m_AutoFlush) PerformFlush();
}

void INIParser::KeyDelete(std::string_view section, std::string_view key) {
  std::lock_guard lock(m_Lock);
  if (!IsKeyExists(section, key)) return;
  Detach();
  m_Donatable = false;
  m_CacheModified = true;
  m_KeysRemoved = true;
  const std::uint32_t s = m_Sections.FindSection(section);
  Materialize(s);  // the key goes from the parsed table
  m_Sections.RemoveKey(s, key);
  m_Modified.RemoveKey(m_Modified.FindSection(section), key);
  if (m_AutoFlush) PerformFlush();
}

const std::optional<std::string>& INIParser::FileName() const { return m_FileName; }

const std::optional<std::string>& INIParser::iniString() const { return *m_iniString; }

std::optional<std::string> INIParser::ToString() const {
  std::lock_guard lock(m_Lock);
  return *m_iniString;
}

}  // namespace creel
