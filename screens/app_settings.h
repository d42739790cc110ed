// AppSettings: the app's own settings, kept in the INI document "Settings.ini" in the save
// directory, one section per concern ("server": the feedback server's address). Each read and
// each write opens its own short-lived store (INIParser), like every state file of the app.
//
// A settings file is outside input: before it is read it must be a regular file (or a link to
// one) of at most kMaxFileBytes. A file that is missing gives no values and no problem; one that
// is not a regular file, too large or unreadable gives no values and a problem (ReadProblem) that
// the screen shows, and the caller goes on with its defaults. A value that does not parse is the
// caller's to judge (ServerSetting below).
//
// ServerSetting: the feedback server's address as a person types it: a dotted IPv4 address or a
// host name, with an optional ":port" (7790 when left out). Normalize turns it into the
// "host:port" text that is stored (key "address" of section "server") and that the link connects
// to, or says in one line why it cannot be used.
//
// LanguageSetting: the language the screens are shown in (key "language" of section "ui"):
// host::Language's values, "system" (follow the system's preferred languages) when none or an
// unknown one is stored.
//
// Ownership: plain values; nothing is held open between calls.
// Threads: any thread, one call at a time per file (the app calls it on the main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace creel {

class AppSettings {
 public:
  static constexpr const char* kFileName = "Settings.ini";
  // Far more than any settings the app writes; a larger file is not read at all.
  static constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

  enum class ReadProblem : std::uint8_t {
    None,
    NotRegular,  // a folder, FIFO, device or socket in the file's place
    TooLarge,    // over kMaxFileBytes
    Unreadable,  // the system refused to read it (rights, a lock held too long, ...)
  };

  // saveDir: the save directory, without a trailing "/".
  explicit AppSettings(std::string saveDir);

  [[nodiscard]] const std::string& File() const noexcept { return file_; }

  // The text stored under section and key; none when the file or the key is missing, or the file
  // cannot be read (then `problem` says why). Never throws for the file's state.
  [[nodiscard]] std::optional<std::string> ReadText(std::string_view section, std::string_view key,
                                                    ReadProblem& problem) const;
  // Stores value under section and key (none removes the key) and saves the file at once,
  // creating it when missing; the rest of the file stays as it was. Throws (std::system_error,
  // std::invalid_argument) when the file cannot be written; then nothing is stored.
  void WriteText(std::string_view section, std::string_view key,
                 const std::optional<std::string>& value) const;

  // One line for the screen: why the file was not read and that the defaults are in use.
  [[nodiscard]] static std::string ProblemText(ReadProblem problem);

 private:
  // Checks the file before a store opens it; None for a missing file too.
  [[nodiscard]] ReadProblem Check() const;

  std::string file_;
};

// A typed setting as it is read: without the spaces, tabs and line breaks around it.
[[nodiscard]] std::string_view TrimSettingText(std::string_view text) noexcept;

struct ServerSetting {
  static constexpr const char* kSection = "server";
  static constexpr const char* kKey = "address";
  static constexpr std::uint16_t kDefaultPort = 7790;
  // The longest text taken (a host name is at most 253 characters, then ":65535").
  static constexpr std::size_t kMaxLength = 260;

  // The "host:port" text for a typed address (spaces around it ignored), or none with `why` set
  // to one line telling what is wrong. An empty text is not an address (the caller decides what
  // empty means).
  [[nodiscard]] static std::optional<std::string> Normalize(std::string_view typed,
                                                            std::string& why);
};

struct LanguageSetting {
  static constexpr const char* kSection = "ui";
  static constexpr const char* kKey = "language";

  // The stored choice; "system" when none is stored, the file cannot be read (problem says why)
  // or the value is not one of the choices.
  [[nodiscard]] static std::string Read(const AppSettings& settings,
                                        AppSettings::ReadProblem& problem);
};

}  // namespace creel
