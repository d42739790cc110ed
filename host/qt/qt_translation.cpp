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
  host::Language::Changed();
  return found;
}

QString Shown(const std::string& text, const host::NamedText* name) {
  if (name == nullptr) {
    if (text.empty()) return {};
    return QCoreApplication::translate(host::kTextContext, text.c_str());
  }
  if (name->lines) {
    QStringList lines;
    for (const host::TextArg& arg : name->args) {
      lines.push_back(arg.named ? Shown(arg.text, arg.named.get())
                                : QString::fromStdString(arg.text));
    }
    return lines.join(u'\n');
  }
  const QString translated = QCoreApplication::translate(
      host::kTextContext, name->source.c_str(),
      name->disambiguation.empty() ? nullptr : name->disambiguation.c_str(), name->count);
  if (name->args.empty()) return translated;
  std::vector<std::string> args;
  args.reserve(name->args.size());
  for (const host::TextArg& arg : name->args) {
    args.push_back(arg.named ? Shown(arg.text, arg.named.get()).toStdString() : arg.text);
  }
  return QString::fromStdString(host::FillIn(translated.toStdString(), args, -1));
}

}  // namespace creel::qt
