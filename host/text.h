// Texts the screens show, named for translation. The screens write their fixed texts in Chinese
// (the program's own language) and name them with the functions below; host/qt turns a named text
// into the reader's language when it draws it, and again whenever the language changes. The
// catalogue (translations/creel_*.ts) is made from these names by lupdate, which knows Tr and
// TrArgs as its plain marker, TrCount as its plural marker and TrAs as tr with a disambiguation;
// always write them qualified (host::Tr(...)): the qualifier is the catalogue's context
// (kTextContext).
//
// A widget keeps the Chinese text it is given (what tests and the stored files see); a NamedText
// given to it keeps, beside that text, the name the view translates from: the source with %1..%9
// for its arguments and %n for its count.
//
// Language: which language the reader chose (the program's setting), asked through a hook the
// program sets (the Qt window installs its translations); headless, nothing happens.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace creel::host {

inline constexpr const char* kTextContext = "host";

struct NamedText;

// What stands for one %1..%9 of a named text: a text shown as it is (the person's data, a
// number), or a named text of its own, translated with the whole.
struct TextArg {
  TextArg(std::string plain) : text(std::move(plain)) {}  // NOLINT: implicit on purpose
  TextArg(const char* plain) : text(plain) {}             // NOLINT
  TextArg(NamedText named);                               // NOLINT

  std::string text;                        // in Chinese
  std::shared_ptr<const NamedText> named;  // none: shown as it is
  // A plain number as the program writes it ("1234", "25.5"), which a view writes the reader's
  // way (digit grouping) in a language other than Chinese.
  bool number = false;

  friend bool operator==(const TextArg& a, const TextArg& b);
};

struct NamedText {
  std::string source;          // the Chinese text, with %1..%9 and %n
  std::vector<TextArg> args;   // what stands for %1, %2, ...
  int count = -1;              // what stands for %n (plural forms); -1: none
  std::string disambiguation;  // tells apart two meanings of one source ("" for none)
  bool lines = false;          // no source: the args, one a line (each translated on its own)

  // The text in Chinese: the source with its arguments and count put in.
  [[nodiscard]] std::string Chinese() const;
  friend bool operator==(const NamedText&, const NamedText&) = default;
};

// A number (written as the program writes it: digits, an optional '-' and '.') as an argument.
[[nodiscard]] TextArg Number(std::string written);

// A fixed text: returns it unchanged (the name is the text itself).
constexpr const char* Tr(const char* source) noexcept { return source; }
// A fixed text with one of several meanings of its source (关闭: "Close" or "Off"), told apart
// by `disambiguation`.
[[nodiscard]] NamedText TrAs(const char* source, const char* disambiguation);
// A text looked up whole, chosen at run time (one of several fixed texts, or a reason that may
// be one); a text the catalogue does not hold is shown as it is.
[[nodiscard]] NamedText Named(std::string source);
// A text with arguments (%1, %2, ...).
[[nodiscard]] NamedText TrArgs(const char* source, std::vector<TextArg> args);
// A text with a count (%n) and plural forms, and optionally arguments.
[[nodiscard]] NamedText TrCount(const char* source, int count, std::vector<TextArg> args = {});

// Several texts, one a line: each named one translated on its own, the others as they are.
[[nodiscard]] NamedText Lines(std::vector<TextArg> lines);

// Puts args into a text: %1..%9 become args[0..8] (a missing one stays as written), %n the count
// when count >= 0. Nothing put in is read again for markers.
[[nodiscard]] std::string FillIn(std::string_view text, const std::vector<std::string>& args,
                                 int count);

class Language {
 public:
  // The settings' values: follow the system, Chinese, English.
  static constexpr const char* kSystem = "system";
  static constexpr const char* kChinese = "zh_CN";
  static constexpr const char* kEnglish = "en";

  // Asks the program to show its texts in `choice` (one of the values above) from now on.
  static void Choose(std::string_view choice);
  // The program's hook; empty: none.
  static void SetHandler(std::function<void(std::string_view)> handler);
  // Grows whenever the shown language changes (a view re-labels what it drew before).
  [[nodiscard]] static std::uint64_t Generation() noexcept;
  static void Changed() noexcept;
};

}  // namespace creel::host
