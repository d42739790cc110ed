#include "host/qt/qt_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace creel::qt {
namespace {

bool IsTab(const QObject* object) { return object->property("role").toString() == "tab"; }
bool IsToggle(const QObject* object) { return object->property("toggle").toBool(); }

// A row whose buttons are toggles: a group of radio buttons.
bool IsChoiceGroup(const QObject* object) {
  int toggles = 0;
  for (const QObject* child : object->children()) {
    if (qobject_cast<const QAbstractButton*>(child) == nullptr) continue;
    if (!IsToggle(child)) return false;
    ++toggles;
  }
  return toggles >= 2;
}

class ButtonInterface final : public QAccessibleWidget {
 public:
  explicit ButtonInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

  [[nodiscard]] QAbstractButton* Button() const {
    return static_cast<QAbstractButton*>(widget());  // NOLINT: made only for buttons
  }
  [[nodiscard]] QAccessible::Role role() const override {
    if (IsTab(widget())) return QAccessible::PageTab;
    if (IsToggle(widget())) return QAccessible::RadioButton;
    return QAccessible::Button;
  }
  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (IsTab(widget())) {
      state.selectable = true;
      state.selected = widget()->property("current").toBool();
    } else if (IsToggle(widget())) {
      state.checkable = true;
      state.checked = Button()->isChecked();
    } else if (Button()->isDown()) {
      state.pressed = true;
    }
    return state;
  }
  [[nodiscard]] QString text(QAccessible::Text t) const override {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty()) text = Button()->text();
    return text;
  }
  [[nodiscard]] QStringList actionNames() const override {
    return QStringList{IsTab(widget()) || IsToggle(widget()) ? toggleAction() : pressAction()} +
           QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (!widget()->isEnabled()) return;
    if (action == pressAction() || action == toggleAction()) {
      Button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

// Every container frame of the view: what it is is read when asked, since Qt may make (and keep)
// the interface before the view has marked the frame or its buttons.
class FrameInterface final : public QAccessibleWidget {
 public:
  explicit FrameInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Border) {}

  [[nodiscard]] QAccessible::Role role() const override {
    if (widget()->property("overlay").toBool()) return QAccessible::Dialog;
    if (widget()->property("role").toString() == "tabbar") return QAccessible::PageTabList;
    if (IsChoiceGroup(widget())) return QAccessible::Grouping;
    // A card or a named container reads as a group; any other frame as Qt has it.
    if (!widget()->accessibleName().isEmpty() || widget()->property("role").toString() == "card") {
      return QAccessible::Grouping;
    }
    return QAccessible::Border;
  }
  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (widget()->property("overlay").toBool()) state.modal = true;
    return state;
  }
};

QAccessibleInterface* Factory(const QString& class_name, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  // The view's buttons only (they carry a "role" property); others stay as Qt has them.
  if (class_name == QLatin1String("QPushButton") && widget->property("role").isValid()) {
    return new ButtonInterface(widget);
  }
  // The view's frames (each carries a "role" property, maybe empty, or is an overlay's veil).
  if (class_name == QLatin1String("QFrame") &&
      (widget->property("overlay").toBool() || widget->property("role").isValid())) {
    return new FrameInterface(widget);
  }
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

void NotifySelectedChanged(QWidget& tab) {
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(&tab, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace creel::qt
