/*
 * Reads and writes single values of an INI file and turns raw text into usable settings. A read
 * passes through Check before a short-lived INIParser opens the file, and its failures come back
 * as a ReadProblem, while a write lets its exceptions through. LanguageSetting::Read builds on
 * ReadText; ServerSetting::Normalize works on text alone and touches no file.
 */
#include "screens/app_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <exception>
#include <utility>

#include "host/text.h"
#include "messaging/tcp/host_endpoint.h"
#include "storage/ini/ini_parser.h"

namespace creel {

std::string_view TrimSettingText(std::string_view text) noexcept {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  // Inner spaces stay: for " a b " first is 1 and last is 3, which gives the three characters "a
  // b".
  return text.substr(first, last - first + 1);
}

AppSettings::AppSettings(std::string saveDir) : file_(std::move(saveDir) + "/" + kFileName) {}

AppSettings::ReadProblem AppSettings::Check() const {
  struct stat info {};
  if (::stat(file_.c_str(), &info) != 0) {
    // ENOENT alone counts as missing; any other failure, such as a denied folder, is reported.
    return errno == ENOENT ? ReadProblem::None : ReadProblem::Unreadable;
  }
  if (!S_ISREG(info.st_mode)) return ReadProblem::NotRegular;
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) return ReadProblem::TooLarge;
  return ReadProblem::None;
}

std::optional<std::string> AppSettings::ReadText(std::string_view section, std::string_view key,
                                                 ReadProblem& problem) const {
  problem = Check();
  if (problem != ReadProblem::None) return std::nullopt;
  struct stat info {};
  // Check answers None for a missing file as well, so a second stat tells the two apart before the
  // store is opened.
  if (::stat(file_.c_str(), &info) != 0) return std::nullopt;  // missing: nothing stored
  try {
    INIParser ini;
    ini.Open(file_);
    if (!ini.IsKeyExists(section, key)) return std::nullopt;
    return ini.ReadValue(section, key, std::string());
    // Nothing was changed: the store is dropped without being closed.
  } catch (const std::exception&) {
    // Turns whatever standard exception the store throws into a problem value, so the caller can
    // go on with its defaults.
    problem = ReadProblem::Unreadable;
    return std::nullopt;
  }
}

void AppSettings::WriteText(std::string_view section, std::string_view key,
                            const std::optional<std::string>& value) const {
  INIParser ini;
  ini.Open(file_);
  if (value) {
    ini.WriteValue(section, key, *value);
  } else {
    ini.KeyDelete(section, key);
  }
  ini.Close();
}

std::string AppSettings::ProblemText(ReadProblem problem) {
  switch (problem) {
    case ReadProblem::None:
      return {};
    case ReadProblem::NotRegular:
      return host::Tr("设置文件 Settings.ini 不是普通文件，没有读取，正在使用默认设置。");
    case ReadProblem::TooLarge:
      return host::Tr("设置文件 Settings.ini 过大，没有读取，正在使用默认设置。");
    case ReadProblem::Unreadable:
      return host::Tr("设置文件 Settings.ini 无法读取，正在使用默认设置。");
  }
  return {};
}

std::string LanguageSetting::Read(const AppSettings& settings, AppSettings::ReadProblem& problem) {
  const std::optional<std::string> stored = settings.ReadText(kSection, kKey, problem);
  // An empty optional equals neither choice, so a missing key and a failed read both end at the
  // system language.
  if (stored == host::Language::kChinese || stored == host::Language::kEnglish) return *stored;
  return host::Language::kSystem;
}

std::optional<std::string> ServerSetting::Normalize(std::string_view typed, std::string& why) {
  const std::string_view text = TrimSettingText(typed);
  why.clear();
  if (text.empty()) {
    why = host::Tr("请填写反馈服务器的地址。");
    return std::nullopt;
  }
  if (text.size() > kMaxLength) {
    why = host::Tr("地址太长。");
    return std::nullopt;
  }
  constexpr const char* kBadHost =
      host::Tr("不是有效的 IPv4 地址或主机名（例如 192.168.1.10 或 fish.example.org:7790）。");
  const std::size_t colon = text.find(':');
  // Without a colon, the position is npos and substr takes the whole text as the host.
  const std::string_view host = text.substr(0, colon);
  // More than one colon, or a slash: an IPv6 address or a web address, neither of which is taken.
  const bool foreign =
      text.find('/') != std::string_view::npos ||
      (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos);
  if (foreign || (!tcp::IsIpv4Text(host) && !tcp::IsHostNameText(host))) {
    why = kBadHost;
    return std::nullopt;
  }
  unsigned port = kDefaultPort;
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first non-digit, so "80a" yields 80 but end falls short and it is
    // refused. "007790" fails on its six digits, while "99999" passes here and fails the range
    // test below.
    const bool number = !digits.empty() && digits.size() <= 5 && digits.front() != '+' &&
                        ec == std::errc() && end == digits.data() + digits.size();
    if (!number || port == 0 || port > 65535) {
      why = host::Tr("端口必须是 1 到 65535 之间的整数。");
      return std::nullopt;
    }
  }
  return std::string(host) + ":" + std::to_string(port);
}

}  // namespace creel
