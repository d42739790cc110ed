/*
 * Assembles the Chinese text of named texts and announces language changes. The factory functions
 * differ only in which NamedText fields they set; Chinese() later reads those fields and either
 * joins the arguments by line or hands them to FillIn. A TextArg made from a name works out its
 * Chinese at once, so nested names resolve from the inside out.
 */
#include "host/text.h"

#include <atomic>
#include <utility>

#include "host/widgets.h"

namespace creel::host {
namespace {
std::atomic<std::uint64_t> g_generation{1};

// A function-local static is built on first use, so a hook can be set even while other static
// objects are still being initialised.
std::function<void(std::string_view)>& Handler() {
  static std::function<void(std::string_view)> handler;
  return handler;
}
}  // namespace

std::string FillIn(std::string_view text, const std::vector<std::string>& args, int count) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const char next = text[i + 1];
      // One digit is read: "%12" gives args[0] followed by a literal '2'. With two arguments "%3"
      // fails the size test, so its '%' and '3' are copied as they stand.
      if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < args.size()) {
        out += args[static_cast<std::size_t>(next - '1')];
        ++i;
        continue;
      }
      if (next == 'n' && count >= 0) {
        out += std::to_string(count);
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Members are initialised in declaration order, text before named, so Chinese() reads the
// parameter before it is moved from.
TextArg::TextArg(NamedText named)
    : text(named.Chinese()), named(std::make_shared<const NamedText>(std::move(named))) {}

TextArg Number(std::string written) {
  TextArg arg(std::move(written));
  arg.number = true;
  return arg;
}

bool operator==(const TextArg& a, const TextArg& b) {
  if (a.text != b.text || a.number != b.number ||
      static_cast<bool>(a.named) != static_cast<bool>(b.named)) {
    return false;
  }
  // Compares the names by value, not by pointer, so separately built but equal arguments match.
  return !a.named || *a.named == *b.named;
}

std::string NamedText::Chinese() const {
  if (lines) {
    std::string text;
    for (const TextArg& arg : args) {
      if (&arg != &args.front()) text += '\n';
      text += arg.text;
    }
    return text;
  }
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const TextArg& arg : args) texts.push_back(arg.text);
  return FillIn(source, texts, count);
}

NamedText TrAs(const char* source, const char* disambiguation) {
  NamedText text{source, {}, -1, {}};
  text.disambiguation = disambiguation;
  return text;
}

NamedText Named(std::string source) { return NamedText{std::move(source), {}, -1, {}}; }

NamedText TrArgs(const char* source, std::vector<TextArg> args) {
  return NamedText{source, std::move(args), -1, {}};
}

NamedText TrCount(const char* source, int count, std::vector<TextArg> args) {
  // A negative count becomes 0, because -1 means "no count" and would leave %n standing in the
  // text.
  return NamedText{source, std::move(args), count < 0 ? 0 : count, {}};
}

NamedText Lines(std::vector<TextArg> lines) {
  NamedText text{{}, std::move(lines), -1, {}};
  text.lines = true;
  return text;
}

void Language::Choose(std::string_view choice) {
  if (Handler()) Handler()(choice);
}

void Language::SetHandler(std::function<void(std::string_view)> handler) {
  Handler() = std::move(handler);
}

std::uint64_t Language::Generation() noexcept {
  return g_generation.load(std::memory_order_relaxed);
}

void Language::Changed() noexcept {
  g_generation.fetch_add(1, std::memory_order_relaxed);
  // No widget has changed here, so a view that watches only the scene revision would otherwise
  // miss the new language.
  SceneRevision::Bump();
}

}  // namespace creel::host
