/*
 * Turns the program's texts and numbers into what the reader sees. The chosen language goes to
 * Show, which swaps the installed translators, then sets the default QLocale, then announces the
 * change. Shown runs a text through those translators, and each number put into it passes through
 * ReaderNumber, which reads that same default locale. The two sides thus share only
 * application-wide state, so a text drawn before Show has run gets neither the catalogue nor the
 * number format.
 */
#include "host/qt/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <string>
#include <vector>

#include "host/text.h"

namespace creel::qt {

QString LanguageFor(std::string_view choice, const QStringList& uiLanguages) {
  if (choice == host::Language::kChinese) return QStringLiteral("zh_CN");
  if (choice == host::Language::kEnglish) return QStringLiteral("en");
  // The first preferred language decides; the C/POSIX locale reads as "C" or "en-US-POSIX"
  // depending on the Qt version, or as nothing at all.
  const QString first = uiLanguages.isEmpty() ? QString() : uiLanguages.front().toLower();
  // The list was lowercased, so "en-US-POSIX" and "zh-Hans-CN" match here. "C.UTF-8" matches by
  // its "c." prefix, while "ca" (Catalan) matches nothing and falls through to English.
  if (first.isEmpty() || first == u"c" || first == u"posix" || first.startsWith(u"c.") ||
      first.endsWith(u"posix") || first.startsWith(u"zh")) {
    return QStringLiteral("zh_CN");
  }
  return QStringLiteral("en");
}

Translations::~Translations() { Remove(); }

void Translations::Remove() {
  if (program_) QCoreApplication::removeTranslator(program_.get());
  if (qt_) QCoreApplication::removeTranslator(qt_.get());
  program_.reset();
  qt_.reset();
}

bool Translations::Show(const QString& language) {
  // The empty check lets the first call through, as current_ starts out empty.
  if (language == current_ && !current_.isEmpty()) return true;
  Remove();
  bool found = true;
  if (language != u"zh_CN") {
    auto program = std::make_unique<QTranslator>();
    found = program->load(QStringLiteral(":/translations/creel_") + language);
    if (found) {
      QCoreApplication::installTranslator(program.get());
      program_ = std::move(program);
    }
  }
  auto own = std::make_unique<QTranslator>();
  if (own->load(QStringLiteral("qtbase_") + language,
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(own.get());
    qt_ = std::move(own);
  }
  current_ = language;
  QLocale::setDefault(QLocale(language));
  // Comes last, so that views writing their texts again find the new translators and locale in
  // place.
  host::Language::Changed();
  return found;
}

QString ReaderNumber(const std::string& written) {
  const QString text = QString::fromStdString(written);
  const QLocale locale;
  if (locale.language() == QLocale::C || locale.language() == QLocale::Chinese) return text;
  // A first filter by characters: "12 kg" stops here. "1-2" gets past it, but fails to parse below
  // and is returned as written, as is a whole number too large for 64 bits.
  const std::size_t digits = written.find_first_not_of("-0123456789.");
  if (written.empty() || digits != std::string::npos) return text;
  bool ok = false;
  const std::size_t dot = written.find('.');
  if (dot == std::string::npos) {
    const qlonglong whole = text.toLongLong(&ok);
    return ok ? locale.toString(whole) : text;
  }
  const double value = text.toDouble(&ok);  // the C locale's form, whatever the process's
  // The decimals are the characters after the dot: "1234.50" has size 7 and its dot at 4, so 7 - 4
  // - 1 = 2, and English shows "1,234.50".
  return ok ? locale.toString(value, 'f', static_cast<int>(written.size() - dot - 1)) : text;
}

namespace {

QString Translated(const std::string& text, const host::NamedText* name) {
  if (name == nullptr) {
    if (text.empty()) return {};
    return QCoreApplication::translate(host::kTextContext, text.c_str());
  }
  // An argument with a name of its own is translated by recursion, so names may nest.
  const auto argText = [](const host::TextArg& arg) {
    if (arg.named) return Translated(arg.text, arg.named.get());
    return arg.number ? ReaderNumber(arg.text) : QString::fromStdString(arg.text);
  };
  if (name->lines) {
    QStringList lines;
    for (const host::TextArg& arg : name->args) lines.push_back(argText(arg));
    return lines.join(u'\n');
  }
  const QString translated = QCoreApplication::translate(
      host::kTextContext, name->source.c_str(),
      name->disambiguation.empty() ? nullptr : name->disambiguation.c_str(), name->count);
  if (name->args.empty()) return translated;
  std::vector<std::string> args;
  args.reserve(name->args.size());
  for (const host::TextArg& arg : name->args) args.push_back(argText(arg).toStdString());
  return QString::fromStdString(host::FillIn(translated.toStdString(), args, -1));
}

}  // namespace

QString Shown(const std::string& text, const host::NamedText* name) {
  QString shown = Translated(text, name);
  if (name == nullptr || !shown.endsWith(u' ')) return shown;
  // A space the Chinese does not end in (a person's text may): one a translation left before a
  // note that is not there.
  const std::string chinese = name->Chinese();
  // The source text itself ends in a space, so the translation's space is meant and stays.
  if (!chinese.empty() && chinese.back() == ' ') return shown;
  while (shown.endsWith(u' ')) shown.chop(1);
  return shown;
}

}  // namespace creel::qt
