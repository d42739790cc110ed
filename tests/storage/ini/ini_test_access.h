// Test access to the INI store's private initialisation, the only way to switch auto-flush on,
// and to the bound of its wait for another process's lock.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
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
  // How long a save waits while another process holds the file (kDefaultLockWait unless
  // changed), process-wide.
  static constexpr std::chrono::milliseconds kDefaultLockWait{100};
  static void SetLockWait(std::chrono::milliseconds bound) {
    ini_detail::DocumentLock::SetWaitBound(bound);
  }
};

}  // namespace creel
