// Test access to the INI store's private initialisation, the only way to switch auto-flush on,
// and to the bound of its wait for another process's lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "storage/ini/ini_lock.h"
#include "storage/ini/ini_parser.h"

namespace creel {

class INIParserTestAccess {
 public:
  static void Initialize(INIParser& ini, std::string text, bool autoFlush) {
    ini.Initialize(std::move(text), autoFlush);
  }
  // Flushes now (as Close does, without forgetting the text) and gives the document text.
  static const std::optional<std::string>& Flush(INIParser& ini) {
    std::lock_guard lock(ini.m_Lock);
    ini.PerformFlush();
    return ini.iniString();
  }
  // Parses the document text again, every section at once and line by line, instead of by its
  // headers with keys on demand: the reference the lazy parse must agree with.
  static void ParseWhole(INIParser& ini) {
    std::lock_guard lock(ini.m_Lock);
    ini.Refresh(true);
  }
  // Makes the next flush take the look-up path for every line, as after an earlier flush.
  static void ForgetParsedText(INIParser& ini) { ini.m_ParsedText = nullptr; }
  // What the last flush did: whether it wrote spans of the old text between the changed
  // sections (the span path) instead of merging every line, and how many bytes of the old text
  // it took as they were.
  struct FlushReport {
    bool bySpans = false;
    std::size_t copiedBytes = 0;
  };
  static FlushReport LastFlush(INIParser& ini) {
    std::lock_guard lock(ini.m_Lock);
    return {ini.m_LastFlush.bySpans, ini.m_LastFlush.copiedBytes};
  }
  // Whether the store reads from a table it took from the process's cache (not its own yet).
  static bool UsesCachedTable(INIParser& ini) {
    std::lock_guard lock(ini.m_Lock);
    return ini.m_Shared != nullptr;
  }
  // Whether the section's keys are still unparsed (its reads searched its text).
  static bool IsLazy(INIParser& ini, std::string_view section) {
    std::lock_guard lock(ini.m_Lock);
    const std::uint32_t s = ini.FindSectionId(section);
    return s != ini_detail::SectionMap::npos && ini.Sections().Lazy(s);
  }
  // How long a save waits while another process holds the file (kDefaultLockWait unless
  // changed), process-wide.
  static constexpr std::chrono::milliseconds kDefaultLockWait{100};
  static void SetLockWait(std::chrono::milliseconds bound) {
    ini_detail::DocumentLock::SetWaitBound(bound);
  }
};

}  // namespace creel
