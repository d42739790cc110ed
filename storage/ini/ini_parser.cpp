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
  m_SectionsOnce = false;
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
  m_SectionsOnce = m_Shared->sectionsOnce;
  m_TextSlots = m_Shared->textSlots;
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
  index->sectionsOnce = m_SectionsOnce;
  index->textSlots = m_TextSlots;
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
  m_TextSlots = 0;
  if (!*m_iniString) return;
  m_ParsedText = (*m_iniString)->data();
  const std::string_view text = **m_iniString;
  // Text with line breaks of "\n" only (every text the store writes) is indexed by its headers;
  // other text is parsed whole, line by line (also text too long for the index's 32-bit sizes).
  if (!whole && text.size() < 0xFFFFFFFFu &&
      std::memchr(text.data(), '\r', text.size()) == nullptr) {
    IndexSections(text);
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
  m_SectionsOnce = !m_Sections.IndexAppended(first);  // false: a header repeats a name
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
[[gnu::always_inline]] inline std::optional<std::string_view> FindBodyKey(
    std::string_view body, std::string_view key) noexcept {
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
  m_SectionsOnce = false;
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
