// The reader's language in the Qt window. LanguageFor picks the language shown for a choice of the
// settings (host::Language's values) and the system's preferred languages: Chinese for zh* and for
// the C/POSIX locale, English for every other language (until it has a catalogue of its own).
// Translations installs the program's catalogue (built from translations/creel_<lang>.ts into the
// resource :/translations) and Qt's own (qtbase_<lang>.qm of the system's Qt, for its dialogs) into
// the application, replacing those of the language shown before, and sets the default QLocale to
// the language's (numbers Qt formats). Chinese is the program's source language: it has no
// catalogue of its own. Shown gives the text a view draws for a widget's text or name.
//
// Ownership: a Translations owns its translators; it removes them when it goes, and must not
// outlive the QCoreApplication. Threads: GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <string>
#include <string_view>

namespace creel::host {
struct NamedText;
}  // namespace creel::host

namespace creel::qt {

// "zh_CN" or "en".
[[nodiscard]] QString LanguageFor(std::string_view choice, const QStringList& uiLanguages);

class Translations {
 public:
  Translations() = default;
  ~Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;

  // Shows `language` ("zh_CN", "en", or another with a catalogue) from now on; Qt sends its
  // LanguageChange events and host::Language::Changed() tells the views. Returns false when
  // the program's catalogue for it was not found (then the source texts show).
  bool Show(const QString& language);
  [[nodiscard]] const QString& Current() const noexcept { return current_; }

 private:
  void Remove();

  QString current_;
  std::unique_ptr<QTranslator> program_;
  std::unique_ptr<QTranslator> qt_;
};

// A number as the program writes it ("1234", "25.5") written the way of the language shown (the
// default QLocale): as it is in Chinese (and without a language), with digit grouping and the
// same decimals elsewhere; a text that is no such number as it is.
[[nodiscard]] QString ReaderNumber(const std::string& written);

// The text drawn for a widget's text: its name translated when it has one, else the text
// translated when it is one of the fixed texts, else the text as it is. Numbers put in are
// written the reader's way (ReaderNumber); a translation that ends in a space because the note
// meant to follow it is empty loses that space.
[[nodiscard]] QString Shown(const std::string& text, const host::NamedText* name);

}  // namespace creel::qt
