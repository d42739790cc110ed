#include "storage/ini/ini_parser.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "host/platform.h"
#include "storage/ini/ini_text.h"
#include "storage/ini/ini_values.h"

namespace creel {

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

// Whether a line may begin (SafeStart false) or end (SafeEnd false) with white space as Trim
// sees it: the bytes that can open or close a white-space code point. A line whose both ends are
// safe is its own Trim.
bool SafeStart(unsigned char c) noexcept {
  if (c < 0x80) return c > 0x20;
  return c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3;
}
bool SafeEnd(unsigned char c) noexcept {
  if (c < 0x80) return c > 0x20;
  return c > 0x8A && c != 0x9F && c != 0xA0 && c != 0xA8 && c != 0xA9 && c != 0xAF;
}

// Whether a flush writes these "\n"-separated lines as they are: no line has white space to
// trim at either end. Only lines with an end that may be white space are trimmed to see.
bool IsFlushedForm(std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
    if (stop != p && (!SafeStart(static_cast<unsigned char>(*p)) ||
                      !SafeEnd(static_cast<unsigned char>(stop[-1])))) {
      const std::string_view line(p, static_cast<std::size_t>(stop - p));
      if (ini_detail::Trim(line).size() != line.size()) return false;
    }
    p = stop + 1;
  }
  return true;
}

void AppendKeyLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.push_back('=');
  out.append(value);  // "no text" appends nothing
  out.push_back('\n');
}

}  // namespace

INIParser::INIParser() : m_iniString(std::make_unique<std::optional<std::string>>()) {}

INIParser::~INIParser() = default;

void INIParser::SetText(std::optional<std::string> text) {
  m_ParsedText = nullptr;
  m_Retired.push_back(std::move(m_iniString));
  m_iniString = std::make_unique<std::optional<std::string>>(std::move(text));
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
  }
  // Refuse special files before the lock file is made beside them.
  ini_detail::CheckRegularOrMissing(path);
  const std::string target = ini_detail::DocumentTarget(path);
  ini_detail::DocumentLock fileLock = ini_detail::DocumentLock::Acquire(target, path);
  ini_detail::RemoveStaleTemporaryFiles(target);
  std::optional<std::string> text = ini_detail::ReadFileIfExists(path);
  if (!text) {
    ini_detail::CreateEmptyFile(path);
    text.emplace();
  }
  std::lock_guard lock(m_Lock);
  m_FileName = path;
  m_FileLock = std::move(fileLock);
  Initialize(std::move(*text), false);
}

void INIParser::Open(const TextResource* resource) {
  {
    std::lock_guard lock(m_Lock);
    m_FileName.reset();
    m_FileLock.Release();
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
  try {
    fileLock = ini_detail::DocumentLock::Acquire(target, path);
  } catch (const std::system_error& e) {
    // No persistent folder yet: no file to protect, the shipped text stands.
    if (e.code() != std::errc::no_such_file_or_directory) throw;
  }
  if (fileLock.Held()) ini_detail::RemoveStaleTemporaryFiles(target);
  std::optional<std::string> text = ini_detail::ReadFileIfExists(path);
  std::lock_guard lock(m_Lock);
  m_FileName = std::move(path);
  m_FileLock = std::move(fileLock);
  Initialize(text ? std::move(*text) : resource->text, false);
}

void INIParser::OpenFromString(std::string str) {
  std::lock_guard lock(m_Lock);
  m_FileName.reset();
  m_FileLock.Release();
  Initialize(std::move(str), false);
}

void INIParser::Close() {
  std::lock_guard lock(m_Lock);
  PerformFlush();
  m_FileName.reset();
  m_FileLock.Release();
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
  m_Sections.Clear();
  m_Modified.Clear();
  m_Arena.Clear();
  m_Retired.clear();
  m_CacheModified = false;
  m_KeysRemoved = false;
  if (!*m_iniString) return;
  m_ParsedText = (*m_iniString)->data();
  const std::string_view text = **m_iniString;
  // Text with line breaks of "\n" only (every text the store writes) is indexed by its headers;
  // other text is parsed whole, line by line.
  if (!whole && std::memchr(text.data(), '\r', text.size()) == nullptr) {
    IndexSections(text);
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
  // The headers are collected first, so that the table is sized once and each insertion finds
  // its slot already fetched.
  struct Header {
    std::string_view name;
    const char* start;  // the header line's first byte
    const char* body;   // the line after it
    std::uint32_t hash;
  };
  std::vector<Header> headers;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p < end) {
    const void* hit = std::memchr(p, '[', static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    const char* bracket = static_cast<const char*>(hit);
    const char* start = bracket;
    while (start > p && start[-1] != '\n') --start;  // p is always at a line start
    const void* lf = std::memchr(bracket, '\n', static_cast<std::size_t>(end - bracket));
    const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
    p = stop < end ? stop + 1 : end;
    const std::string_view before(start, static_cast<std::size_t>(bracket - start));
    if (!before.empty() && !ini_detail::Trim(before).empty()) continue;  // "[" inside a line
    const std::string_view line =
        ini_detail::Trim(std::string_view(start, static_cast<std::size_t>(stop - start)));
    if (const auto name = ini_detail::ParseSectionName(line)) {
      headers.push_back({*name, start, p, SectionMap::HashName(*name)});
    }
  }
  m_Sections.ReserveSections(headers.size());
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i + kAhead < headers.size()) m_Sections.PrefetchSection(headers[i + kAhead].hash);
    const Header& header = headers[i];
    // A repeated header and its keys are skipped.
    const std::uint32_t section = m_Sections.AddSectionIfAbsent(header.name, header.hash);
    if (section == SectionMap::npos) continue;
    const char* bodyEnd = i + 1 < headers.size() ? headers[i + 1].start : end;
    m_Sections.SetBody(
        section, std::string_view(header.body, static_cast<std::size_t>(bodyEnd - header.body)));
  }
}

void INIParser::Materialize(std::uint32_t section) const {
  if (!m_Sections.Lazy(section)) return;
  // A lazy body has "\n" line breaks only. A key line whose ends and the bytes around its first
  // "=" cannot be white space needs no trimming; any other line takes the full rules.
  const std::string_view body = m_Sections.Body(section);
  const char* p = body.data();
  const char* const end = p + body.size();
  std::string_view key;
  std::string_view value;
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
    const std::string_view raw(p, static_cast<std::size_t>(stop - p));
    p = stop + 1;
    // Trimming takes only white space, so a line without "=" is no key line either way.
    const void* eqAt = raw.empty() ? nullptr : std::memchr(raw.data(), '=', raw.size());
    if (eqAt == nullptr) continue;
    const auto eq = static_cast<std::size_t>(static_cast<const char*>(eqAt) - raw.data());
    const auto at = [&raw](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
    if (eq > 0 && SafeStart(at(0)) && SafeEnd(at(eq - 1)) && SafeEnd(at(raw.size() - 1)) &&
        (eq + 1 == raw.size() || SafeStart(at(eq + 1)))) {
      m_Sections.AddIfAbsent(section, raw.substr(0, eq), raw.substr(eq + 1));
      continue;
    }
    const std::string_view line = ini_detail::Trim(raw);
    if (!line.empty() && ini_detail::ParseKeyValuePair(line, key, value)) {
      m_Sections.AddIfAbsent(section, key, value);
    }
  }
  m_Sections.MarkParsed(section);  // after the keys: a failure part-way leaves it to parse again
}

void INIParser::PerformFlush() {
  if (!m_CacheModified) return;
  m_CacheModified = false;

  const std::string_view old = *m_iniString ? std::string_view(**m_iniString) : std::string_view();
  std::size_t extra = 0;
  for (std::uint32_t s = 0; s < m_Modified.SectionSlots(); ++s) {
    if (!m_Modified.SectionAlive(s)) continue;
    extra += m_Modified.SectionName(s).size() + 4;
    for (auto e = m_Modified.FirstEntry(s); e != SectionMap::npos; e = m_Modified.NextEntry(e)) {
      extra += m_Modified.Key(e).size() + m_Modified.Value(e).size() + 2;
    }
  }
  std::string out;
  out.reserve(old.size() + extra + 16);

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

  ini_detail::LineReader lines(old);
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
  finishSection();

  // Sections the old text did not have, in the order they were first written.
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

  // The merged text stands even when writing the file fails.
  SetText(std::move(out));
  if (m_FileName) ini_detail::ReplaceFile(*m_FileName, **m_iniString);
}

void INIParser::WriteText(std::string_view section, std::string_view key,
                          std::optional<std::string_view> value) {
  CheckWrite(section, key, value);
  std::lock_guard lock(m_Lock);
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
  const std::uint32_t s = m_Sections.FindSection(section);
  if (s == SectionMap::npos) return std::nullopt;
  Materialize(s);
  const std::uint32_t e = m_Sections.FindKey(s, key);
  if (e == SectionMap::npos) return std::nullopt;
  return m_Sections.Value(e);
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
  return m_Sections.FindSection(section) != SectionMap::npos;
}

bool INIParser::IsKeyExists(std::string_view section, std::string_view key) const {
  std::lock_guard lock(m_Lock);  // a first look at a section parses its keys
  const std::uint32_t s = m_Sections.FindSection(section);
  if (s == SectionMap::npos) return false;
  Materialize(s);
  return m_Sections.FindKey(s, key) != SectionMap::npos;
}

std::vector<std::string> INIParser::SectionNames() const {
  std::lock_guard lock(m_Lock);
  std::vector<std::string> names;
  names.reserve(m_Sections.LiveSections());
  for (std::uint32_t s = 0; s < m_Sections.SectionSlots(); ++s) {
    if (m_Sections.SectionAlive(s)) names.emplace_back(m_Sections.SectionName(s));
  }
  return names;
}

void INIParser::SectionDelete(std::string_view section) {
  // The lock comes before the existence check, so that a delete never races another thread.
  std::lock_guard lock(m_Lock);
  if (!IsSectionExists(section)) return;
  m_CacheModified = true;
  m_Sections.RemoveSection(m_Sections.FindSection(section));
  m_Modified.RemoveSection(m_Modified.FindSection(section));
  if (m_AutoFlush) PerformFlush();
}

void INIParser::KeyDelete(std::string_view section, std::string_view key) {
  std::lock_guard lock(m_Lock);
  if (!IsKeyExists(section, key)) return;
  m_CacheModified = true;
  m_KeysRemoved = true;
  m_Sections.RemoveKey(m_Sections.FindSection(section), key);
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
