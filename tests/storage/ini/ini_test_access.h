// Test access to the INI store's private initialisation, the only way to switch auto-flush on.
#pragma once

#include <string>
#include <utility>

#include "storage/ini/ini_parser.h"

namespace creel {

class INIParserTestAccess {
 public:
  static void Initialize(INIParser& ini, std::string text, bool autoFlush) {
    ini.Initialize(std::move(text), autoFlush);
  }
};

}  // namespace creel
