#include "host/qt/qt_form_widgets.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QStringListModel>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWidget>
#include <utility>
#include <vector>

namespace creel::qt {
namespace {

QDate ToQDate(host::CalendarDay day) { return {day.year, day.month, day.day}; }

// Watches one row for the press and release of a click (or a tap, which Qt hands on as a click)
// and for the keys that press a button.
class RowActivator final : public QObject {
 public:
  RowActivator(QWidget& row, std::function<void()> on_activate)
      : QObject(&row), row_(row), on_activate_(std::move(on_activate)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &row_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        if (mouse.button() != Qt::LeftButton) break;
        pressed_ = true;
        press_at_ = mouse.globalPosition().toPoint();
        row_at_ = row_.mapToGlobal(QPoint(0, 0));
        row_.setFocus(Qt::MouseFocusReason);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        if (mouse.button() != Qt::LeftButton || !pressed_) break;
        pressed_ = false;
        // A finger that dragged the list (the pointer moved, or the row moved under it) opened
        // nothing: only a tap or a click in place does.
        const int slop = QGuiApplication::styleHints()->startDragDistance();
        const bool in_place =
            (mouse.globalPosition().toPoint() - press_at_).manhattanLength() <= slop &&
            row_.mapToGlobal(QPoint(0, 0)) == row_at_;
        if (in_place && row_.rect().contains(mouse.position().toPoint()) && row_.isEnabled()) {
          on_activate_();
        }
        return true;
      }
      case QEvent::KeyPress: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (key.modifiers() != Qt::NoModifier && key.modifiers() != Qt::KeypadModifier) break;
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter ||
            key.key() == Qt::Key_Space) {
          if (row_.isEnabled()) on_activate_();
          return true;
        }
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& row_;
  std::function<void()> on_activate_;
  bool pressed_ = false;
  QPoint press_at_;  // where the press was (global)
  QPoint row_at_;    // where the row was then (global)
};

// Tells of each Enter or Return pressed on the object it watches, before anyone else handles it.
class EnterWatcher final : public QObject {
 public:
  EnterWatcher(QObject& watched, std::function<void()> on_enter)
      : QObject(&watched), on_enter_(std::move(on_enter)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) on_enter_();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_enter_;
};

}  // namespace

QDateEdit* MakeDateEdit(QWidget* parent, std::function<void(host::CalendarDay)> on_pick) {
  auto* edit = new QDateEdit(parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  QObject::connect(edit, &QDateEdit::dateChanged, edit,
                   [on_pick = std::move(on_pick)](const QDate& date) {
                     if (date.isValid()) on_pick({date.year(), date.month(), date.day()});
                   });
  return edit;
}

void SetDateEdit(QDateEdit& edit, const host::DateInput& input) {
  const QSignalBlocker quiet(edit);
  const QDate earliest = ToQDate(input.Earliest());
  const QDate latest = ToQDate(input.Latest());
  if (edit.minimumDate() != earliest || edit.maximumDate() != latest) {
    edit.setDateRange(earliest, latest);
  }
  if (const QDate day = ToQDate(input.Day()); edit.date() != day) edit.setDate(day);
}

LineSuggestions::LineSuggestions(QLineEdit& line) : line_(line), typed_(line.isModified()) {
  auto* completer = new QCompleter(new QStringListModel(&line), &line);
  // The scene orders and filters the list itself: the pop-up shows it as it is.
  completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  completer->setCaseSensitivity(Qt::CaseSensitive);
  completer->setMaxVisibleItems(8);
  line.setCompleter(completer);
  QObject::connect(&line, &QLineEdit::textEdited, &line, [this] { typed_ = true; });
  QObject::connect(completer, qOverload<const QString&>(&QCompleter::activated), &line,
                   [this] { typed_ = false; });
  // The pop-up hands the Enter that picks on to the line: there it must not count as Enter too.
  // This filter goes on after the completer's own, so it sees the key first.
  QAbstractItemView* const popup = completer->popup();
  popup->setObjectName(line.objectName() + "Suggestions");
  popup->setProperty("role", "suggestions");
  popup->installEventFilter(new EnterWatcher(*popup, [this, popup] {
    if (!popup->isVisible() || !popup->currentIndex().isValid()) return;
    picked_ = true;
    QTimer::singleShot(0, &line_, [this] { picked_ = false; });
  }));
}

void LineSuggestions::Set(const std::vector<std::string>& suggestions) {
  QCompleter* const completer = line_.completer();
  if (completer == nullptr) return;
  if (suggestions == shown_) return;
  shown_ = suggestions;
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(suggestions.size()));
  for (const std::string& text : suggestions) texts.append(QString::fromStdString(text));
  static_cast<QStringListModel*>(completer->model())->setStringList(texts);
  if (texts.isEmpty() || !typed_ || !line_.hasFocus()) {
    completer->popup()->hide();
    return;
  }
  completer->setCompletionPrefix(QString());
  completer->complete();
}

void MakeActivatable(QWidget& row, std::function<void()> on_activate) {
  row.setFocusPolicy(Qt::StrongFocus);
  row.setCursor(Qt::PointingHandCursor);
  row.installEventFilter(new RowActivator(row, std::move(on_activate)));
}

QString BreakableAnywhere(const QString& text) {
  // A word this long or shorter keeps the breaks the text has ("251 B" never splits its number);
  // a longer one (a 20-digit weight, a path) may break between any two of its characters.
  constexpr std::size_t kWholeWord = 12;
  std::vector<QStringView> word;  // the graphemes of the word being read
  QString out;
  out.reserve(text.size() * 2);
  const auto flush = [&] {
    for (std::size_t g = 0; g < word.size(); ++g) {
      if (g > 0 && word.size() > kWholeWord) out += QChar(0x200B);
      out += word[g];
    }
    word.clear();
  };
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype from = 0;
  while (graphemes.toNextBoundary() != -1) {
    const qsizetype to = graphemes.position();
    const QStringView grapheme = QStringView(text).mid(from, to - from);
    if (grapheme.front().isSpace()) {
      flush();
      out += grapheme;
    } else {
      word.push_back(grapheme);
    }
    from = to;
  }
  flush();
  return out;
}

}  // namespace creel::qt
