#include "host/qt/qt_view.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QSizePolicy>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/chart.h"
#include "host/engine.h"
#include "host/platform.h"
#include "host/qt/qt_accessible.h"
#include "host/qt/qt_chart.h"
#include "host/qt/qt_file_chooser.h"
#include "host/qt/qt_form_widgets.h"
#include "host/qt/qt_translation.h"
#include "host/scene_object.h"
#include "host/text.h"
#include "host/widgets.h"

namespace creel::qt {
namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// What an entry holds before its text is first written, or once a language change asks for it
// again: no scene text is ever this (it is not UTF-8).
const std::string kUnwritten = "\xff";

constexpr int kOverlayMargin = 24;  // between the window's edge and an overlay's card
constexpr int kPageMargin = 16;     // between a pane's edge and a docked overlay's card

// The width of a stack's side pane in a window `width` pixels wide: two fifths, from a phone's
// width up to the column's.
int SidePaneWidth(int width) { return std::clamp(width * 2 / 5, 360, 480); }

// Children on top of each other, each filling the whole area (overlapping tab panels). Hidden
// children take no part in the size hints. While a side widget and another one are shown, the
// side widgets lie in a pane at the left (SidePaneWidth) and the others beside it.
class StackLayout final : public QLayout {
 public:
  explicit StackLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

  void addItem(QLayoutItem* item) override { items_.emplace_back(item); }
  [[nodiscard]] int count() const override { return static_cast<int>(items_.size()); }
  [[nodiscard]] QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)].release();
    items_.erase(items_.begin() + index);
    return item;  // the caller owns it now (QLayout's contract)
  }
  [[nodiscard]] Qt::Orientations expandingDirections() const override {
    Qt::Orientations directions;
    for (const auto& item : items_) directions |= item->expandingDirections();
    return directions;
  }
  [[nodiscard]] QSize sizeHint() const override { return Largest(&QLayoutItem::sizeHint); }
  [[nodiscard]] QSize minimumSize() const override { return Largest(&QLayoutItem::minimumSize); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    bool side_shown = false;
    bool main_shown = false;
    for (const auto& item : items_) {
      if (item->isEmpty()) continue;
      (IsSide(*item) ? side_shown : main_shown) = true;
    }
    const bool split = side_shown && main_shown;
    const int side_width = std::min(SidePaneWidth(inner.width()), inner.width());
    const QRect side(inner.left(), inner.top(), side_width, inner.height());
    const QRect main(inner.left() + side_width, inner.top(), inner.width() - side_width,
                     inner.height());
    for (const auto& item : items_) {
      if (!item->isEmpty()) item->setGeometry(!split ? inner : IsSide(*item) ? side : main);
    }
  }
  // Whether `widget` lies in the side pane while the stack is split.
  void SetSide(QWidget& widget, bool side) {
    const auto at = std::find(side_.begin(), side_.end(), &widget);
    if (side && at == side_.end()) side_.push_back(&widget);
    if (!side && at != side_.end()) side_.erase(at);
    invalidate();
  }

 private:
  QSize Largest(QSize (QLayoutItem::*measure)() const) const {
    QSize size(0, 0);
    for (const auto& item : items_) {
      if (!item->isEmpty()) size = size.expandedTo((item.get()->*measure)());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
  }
  [[nodiscard]] bool IsSide(QLayoutItem& item) const {
    return std::find(side_.begin(), side_.end(), item.widget()) != side_.end();
  }

  std::vector<std::unique_ptr<QLayoutItem>> items_;
  std::vector<const QWidget*> side_;  // widgets of the side pane (not owned)
};

// An overlay: covers the whole window with a dimming veil; its content sits centred on it.
// Docked into a pane of a wide window it dims nothing: it paints the window's background.
class OverlayFrame final : public QFrame {
 public:
  using QFrame::QFrame;
  void SetDocked(bool docked) {
    docked_ = docked;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(rect(), docked_ ? palette().color(QPalette::Window) : QColor(12, 24, 32, 128));
    QFrame::paintEvent(event);
  }

 private:
  bool docked_ = false;
};

// A label that never widens its parent. One line: it asks for its text's width (nothing when it
// elides, so that its neighbours keep theirs) and, given less, paints the text cut with "…".
// Wrapping: it wraps at whatever width it gets.
class FitLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  [[nodiscard]] QSize minimumSizeHint() const override {
    QSize size = QLabel::minimumSizeHint();
    // Wrapping: a few characters. One line: an eliding label keeps room for two or three Han
    // characters (a name never vanishes next to a long weight); another one-line label keeps a
    // short text (a date, a weight) whole and cuts only a long one, down to a few characters.
    const int em = fontMetrics().height();
    const int small = wordWrap()               ? 16 * fontMetrics().averageCharWidth()
                      : elide_                 ? 5 * em / 2
                      : size.width() <= 6 * em ? size.width()
                                               : 4 * em;
    size.setWidth(std::min(size.width(), small));
    return size;
  }
  // An eliding label asks for no more than its minimum: its neighbours keep their widths and it
  // takes what is left (its stretch).
  [[nodiscard]] QSize sizeHint() const override {
    QSize size = QLabel::sizeHint();
    if (elide_) size.setWidth(minimumSizeHint().width());
    return size;
  }
  void SetElide(bool elide) {
    elide_ = elide;
    updateGeometry();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QRect inner =
        contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    if (wordWrap() || !pixmap().isNull() ||
        fontMetrics().horizontalAdvance(text()) <= inner.width()) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    painter.setClipRect(inner);
    const QString cut = fontMetrics().elidedText(text(), Qt::ElideRight, inner.width());
    style()->drawItemText(&painter, inner, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), cut, foregroundRole());
  }

 private:
  bool elide_ = false;
};

// A check box that draws a tick on its box when ticked: the style sheet fills the box, and the
// tick goes on top in the palette's bright text colour (the colour on the accent).
class TickCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QCheckBox::paintEvent(event);
    if (!isChecked()) return;
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    if (box.width() < 6 || box.height() < 6) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::BrightText));
    pen.setWidthF(std::max(2.0, box.width() / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QRectF r = QRectF(box).adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2,
                                          -box.height() * 0.2);
    const QPointF tick[] = {{r.left(), r.top() + r.height() * 0.55},
                            {r.left() + r.width() * 0.38, r.bottom()},
                            {r.right(), r.top()}};
    painter.drawPolyline(tick, 3);
  }
};

// Hands key presses on the view's controls (and the window) to the view, and shows their
// tooltips (see ShowWrappedToolTip).
class KeyFilter final : public QObject {
 public:
  std::function<bool(QObject*, QKeyEvent&)> on_key;
  std::function<bool(QObject*, QHelpEvent&)> on_tooltip;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && on_key) {
      return on_key(watched, *static_cast<QKeyEvent*>(event));
    }
    if (event->type() == QEvent::ToolTip && on_tooltip) {
      return on_tooltip(watched, *static_cast<QHelpEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
  }
};

// The first `count` Unicode code points of a text.
QString FirstCodePoints(const QString& text, std::size_t count) {
  qsizetype at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    at += (text[at].isHighSurrogate() && at + 1 < text.size()) ? 2 : 1;
  }
  return text.left(at);
}

std::size_t CodePoints(const QString& text) {
  std::size_t count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!text[i].isLowSurrogate()) ++count;
  }
  return count;
}

}  // namespace

// The text broken into lines of at most `width` pixels in `metrics`, at a space where a line has
// one, else between any two characters (Han text has no spaces); its own line breaks stay.
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString line;
    for (qsizetype at = 0; at < paragraph.size();) {
      const qsizetype step = paragraph[at].isHighSurrogate() && at + 1 < paragraph.size() ? 2 : 1;
      const QString next = paragraph.mid(at, step);
      if (!line.isEmpty() && metrics.horizontalAdvance(line + next) > width) {
        const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
        if (space > 0) {
          lines.append(line.left(space));
          line = line.mid(space + 1);
        } else {
          lines.append(line);
          line.clear();
        }
        continue;  // the same character again, on the new line
      }
      line += next;
      at += step;
    }
    lines.append(line);
  }
  return lines.join(QLatin1Char('\n'));
}

namespace {

// The name a label's text is translated from, if it has one.
const host::NamedText* LabelName(const host::SceneObject& object) {
  const auto* label = object.GetWidget<host::TextLabel>();
  return label != nullptr ? label->Name() : nullptr;
}

// The view's top-level widget; it keeps the overlays sized to the whole window.
class ViewWindow final : public QWidget {
 public:
  std::function<void()> on_resize;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (on_resize) on_resize();
  }
};

// Layout margins and spacing per style class: pages and cards keep 16 px from their edges.
void ApplySpacing(QLayout& layout, host::Role role, bool page) {
  int margin = 0;
  int spacing = 8;
  if (role == host::Role::Card || page) {
    margin = 16;
    spacing = 12;
  } else if (role == host::Role::TopBar) {
    layout.setContentsMargins(8, 4, 8, 4);
    layout.setSpacing(4);
    return;
  } else if (role == host::Role::TabBar) {
    spacing = 0;
  } else if (role == host::Role::ListRow) {
    layout.setContentsMargins(0, 10, 0, 10);
    layout.setSpacing(12);
    return;
  }
  layout.setContentsMargins(margin, margin, margin, margin);
  layout.setSpacing(spacing);
}

// The "role" property the style sheet matches ("" for none).
QString RoleText(host::Role role) {
  const std::string_view name = host::RoleName(role);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

int StretchOf(const host::SceneObject& object) { return std::max(0, object.Props().stretch); }

// Whether one of the object's children takes the free space of a column (a stretch, a scroll
// area, a stack or a multiline input), so that the column need not pack to the top.
bool TakesFreeSpace(const host::SceneObject& object) {
  for (std::size_t i = 0; i < object.ChildCount(); ++i) {
    const host::SceneObject& child = object.Child(i);
    const host::Layout layout = child.Props().layout;
    const auto* input = child.GetWidget<host::TextInput>();
    if (StretchOf(child) > 0 || layout == host::Layout::Scroll || layout == host::Layout::Stack ||
        (input != nullptr && input->Multiline())) {
      return true;
    }
  }
  return false;
}

Qt::Alignment TextAlignment(host::Align align) {
  switch (align) {
    case host::Align::Right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case host::Align::Center:
      return Qt::AlignCenter;
    case host::Align::Default:
    case host::Align::Left:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Where a widget other than a label sits across its parent box: in a row, centred vertically
// whenever it is aligned at all; in a column, to the side it names.
Qt::Alignment BoxAlignment(host::Align align, bool row) {
  switch (align) {
    case host::Align::Default:
      return {};
    case host::Align::Left:
      return row ? Qt::AlignVCenter : Qt::AlignLeft;
    case host::Align::Right:
      return row ? Qt::AlignVCenter : Qt::AlignRight;
    case host::Align::Center:
      return row ? Qt::AlignVCenter : Qt::AlignHCenter;
  }
  return {};
}

// A finger drags the area's content and flicks it on with kinetic motion. Only touch: a mouse
// press still reaches the controls at once (a mouse drag gesture would hold back every press to
// tell a drag from a click).
void EnableTouchScrolling(QAbstractScrollArea& area) {
  QScroller::grabGesture(area.viewport(), QScroller::TouchGesture);
  QScroller* const scroller = QScroller::scroller(area.viewport());
  QScrollerProperties properties = scroller->scrollerProperties();
  // No rubber band past the ends: the content stops at its top and its bottom.
  properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                             QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
  properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                             QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
  scroller->setScrollerProperties(properties);
}

Qt::InputMethodHints HintsFor(host::InputHint hint) {
  switch (hint) {
    case host::InputHint::Number:
      return Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText;
    case host::InputHint::None:
      break;
  }
  return Qt::ImhNone;
}

void Repolish(QWidget& widget) {
  widget.style()->unpolish(&widget);
  widget.style()->polish(&widget);
  widget.update();
}

}  // namespace

struct QtView::Entry {
  // What the object's own control is.
  enum class Kind : std::uint8_t {
    None,
    Label,
    LineInput,
    MultilineInput,
    CheckBox,
    Button,
    Log,
    Image,
    Date,
    Chart
  };

  host::SceneObject* object = nullptr;
  QWidget* widget = nullptr;      // outermost widget, shown and hidden with the object
  QWidget* child_host = nullptr;  // the widget that holds the children's widgets
  QBoxLayout* box = nullptr;      // the children's layout (a box) ...
  QLayout* layout = nullptr;      // ... or any layout (stack)
  int layout_offset = 0;          // layout items before the first child
  Entry* parent = nullptr;
  std::vector<Entry*> children;  // entries of the object's children mapped so far, in order
  std::uint64_t order = 0;       // position in the scene (depth first), for the overlays' order
  bool pending = false;          // hidden, its widgets not made yet (made when first shown)
  bool overlay = false;
  bool detached = false;  // its Qt parent does not follow the scene parent's visibility
  int visible = -1;       // last visibility applied (-1: none yet)

  Kind kind = Kind::None;
  QLabel* label = nullptr;
  QLineEdit* line = nullptr;
  QPlainTextEdit* plain = nullptr;
  QCheckBox* check = nullptr;
  QPushButton* button = nullptr;
  QPlainTextEdit* log_view = nullptr;            // a line log, newest line first
  std::uint64_t log_added = 0;                   // lines of the log drawn so far
  QDateEdit* date = nullptr;                     // a date input
  std::unique_ptr<LineSuggestions> suggestions;  // a line input's, made when it first has some
  std::uint64_t focus_served = 0;                // focus requests of the input served so far

  std::string text;            // last text, caption or input text written to the widget
  std::string placeholder;     // last placeholder written
  std::uint64_t language = 0;  // host::Language::Generation() when the texts were written
  host::Role role = host::Role::None;
  bool log = false;
  bool current = false;

  QWidget* control = nullptr;   // the object's own Qt control (label, input, button, ...)
  QWidget* card = nullptr;      // an overlay's card
  std::optional<bool> checked;  // last toggle state applied
  std::string a11y_name;        // last accessible name applied
  std::string row_text;         // last joined text of a container read as one row
  QWidget* buddy = nullptr;     // the input a caption label names
  bool elide = false;
  bool modal_seen = false;         // an overlay seen shown by the modality pass
  bool docked = false;             // an overlay docked into a stack's pane (a wide window)
  bool had_focus = false;          // a docked overlay held the focus when it was hidden
  QPointer<QWidget> focus_before;  // an overlay: where the focus was when it opened
};

QtView::QtView(host::Engine& engine) : engine_(engine) {
  auto window = std::make_unique<ViewWindow>();
  window->on_resize = [this] { OnResize(); };
  window_ = std::move(window);
  window_->setObjectName("CreelView");
  window_entry_ = std::make_unique<Entry>();
  window_entry_->widget = window_.get();
  window_entry_->child_host = window_.get();
  auto* column = new QVBoxLayout(window_.get());  // owned by the window
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  window_entry_->box = column;
  window_entry_->layout = column;
  auto keys = std::make_unique<KeyFilter>();
  keys->on_key = [this](QObject* watched, QKeyEvent& event) { return OnKey(watched, event); };
  keys->on_tooltip = [this](QObject* watched, QHelpEvent& event) {
    return ShowWrappedToolTip(watched, event);
  };
  window_->installEventFilter(keys.get());
  keys_ = std::move(keys);
  InstallFileChooser(window_.get());  // the file dialogs of export and import, over this window
  InstallAccessibility();             // tabs, dialogs and choices as a screen reader knows them
  InstallChartFile();                 // the PNG and SVG files of a chart
  SyncNow();
}

QtView::~QtView() {
  syncing_ = true;  // widgets going away are no user input
  window_.reset();
  keys_.reset();  // after the widgets it filters
}

QWidget* QtView::WidgetFor(const host::SceneObject& object) const {
  const auto found = index_.find(&object);
  return found == index_.end() ? nullptr : found->second->widget;
}

void QtView::Sync() {
  if (host::SceneRevision::Current() == revision_) return;
  SyncNow();
}

void QtView::SyncNow() {
  revision_ = host::SceneRevision::Current();
  ++sync_count_;
  syncing_ = true;
  const std::uint64_t before = materialized_;
  for (const auto& root : engine_.Roots()) {
    if (index_.find(root.get()) == index_.end()) {
      // A root without content (a service object) would only take room in the window.
      if (root->GetWidgetBase() == nullptr && root->ChildCount() == 0) continue;
      Map(*root, window_entry_.get());
    }
    UpdateTree(*root);
  }
  if (materialized_ != before) FitOverlays();
  if (tab_order_dirty_) RebuildTabOrder();
  UpdateModality();
  syncing_ = false;
}

void QtView::UpdateTree(host::SceneObject& object) {
  const auto found = index_.find(&object);
  if (found == index_.end()) return;
  Entry& entry = *found->second;
  if (entry.pending) {
    if (!object.IsShown()) return;  // nothing of it is on screen
    Materialize(entry);
  }
  MapNewChildren(entry);
  Update(entry);
  for (std::size_t i = 0; i < object.ChildCount(); ++i) UpdateTree(object.Child(i));
  if (object.Props().read_as_row) UpdateRowName(entry);
}

QtView::Entry* QtView::Map(host::SceneObject& object, Entry* parent) {
  auto owned = std::make_unique<Entry>();
  Entry& entry = *owned;
  entry.order = entries_.size();
  entries_.push_back(std::move(owned));
  index_[&object] = &entry;
  entry.object = &object;
  entry.parent = parent;
  parent->children.push_back(&entry);
  // A hidden object's widgets are made when it is first shown: a start-up pays only for what
  // is on screen.
  entry.pending = true;
  if (object.IsShown()) Materialize(entry);
  return &entry;
}

void QtView::Materialize(Entry& entry) {
  host::SceneObject& object = *entry.object;
  const host::ViewProps& props = object.Props();
  Entry* const parent = entry.parent;
  entry.pending = false;
  ++materialized_;
  tab_order_dirty_ = true;
  entry.overlay = props.overlay;
  entry.detached = entry.overlay;
  entry.role = props.role;
  entry.log = entry.role == host::Role::Log;

  QWidget* const qt_parent = entry.overlay ? window_.get() : parent->child_host;
  const QString name = ToQt(object.Name());

  // The outermost widget: a container when the object has children (or no widget at all).
  if (entry.overlay || object.ChildCount() > 0 || object.GetWidgetBase() == nullptr) {
    MakeContainer(entry, qt_parent);
  }
  QWidget* const control_parent = entry.widget != nullptr ? entry.child_host : qt_parent;
  if (QWidget* control = MakeControl(entry, control_parent)) AttachControl(entry, *control);
  entry.widget->setObjectName(name);
  if (!entry.overlay) entry.widget->setProperty("role", RoleText(entry.role));
  if (props.target != nullptr) {
    entry.widget->setProperty("current", false);
    tab_buttons_.push_back(&entry);
  }

  Place(entry);
  if (entry.overlay && width_class_ == host::WidthClass::Wide && props.wide_dock != nullptr) {
    SetDocked(entry, true);
  }
  MapNewChildren(entry);
  if (host::Button* const activate = props.activate;
      activate != nullptr && entry.control == nullptr) {
    MakeActivatable(*entry.widget, [this, activate] { OnClick(activate->Owner()); });
    tab_order_dirty_ = true;
  }

  // A column packs its children at the top unless one of them takes the free space.
  if (entry.box != nullptr && props.layout != host::Layout::Row && !TakesFreeSpace(object)) {
    entry.box->addStretch(1);
  }
}

void QtView::MakeContainer(Entry& entry, QWidget* qt_parent) {
  const host::ViewProps& props = entry.object->Props();
  if (entry.overlay) {
    MakeOverlay(entry, qt_parent);
  } else if (props.layout == host::Layout::Scroll) {
    MakeScrollArea(entry, qt_parent);
  } else {
    auto* frame = new QFrame(qt_parent);
    entry.widget = frame;
    entry.child_host = frame;
  }
  // A direct child of a stack is a page (a tab panel): it keeps 16 px from the window's edges.
  const bool page = entry.parent->box == nullptr && entry.parent->layout != nullptr;
  QWidget* const host = entry.child_host;
  if (props.layout == host::Layout::Stack) {
    auto* stack = new StackLayout(host);
    entry.layout = stack;
    ApplySpacing(*stack, entry.role, page);
  } else {
    auto* box = props.layout == host::Layout::Row ? static_cast<QBoxLayout*>(new QHBoxLayout(host))
                                                  : static_cast<QBoxLayout*>(new QVBoxLayout(host));
    ApplySpacing(*box, entry.overlay ? host::Role::Card : entry.role, page);
    entry.box = box;
    entry.layout = box;
  }
}

void QtView::MakeOverlay(Entry& entry, QWidget* qt_parent) {
  // The veil covers the window; the object's own content sits on a card centred on it.
  auto* veil = new OverlayFrame(qt_parent);
  veil->setProperty("overlay", true);
  veil->setFocusPolicy(Qt::NoFocus);  // its controls take the focus
  auto* around = new QVBoxLayout(veil);
  around->setContentsMargins(kOverlayMargin, kOverlayMargin, kOverlayMargin, kOverlayMargin);
  // A card taller than the window (a short screen, a large font) scrolls inside the veil.
  auto* scroll = new QScrollArea(veil);
  scroll->setObjectName(ToQt(entry.object->Name()) + "Scroll");
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* inside = new QFrame;  // owned by the scroll area once set
  inside->setProperty("role", "scrollcontent");
  scroll->setWidget(inside);
  EnableTouchScrolling(*scroll);
  around->addWidget(scroll);
  auto* centred = new QVBoxLayout(inside);
  centred->setContentsMargins(0, 0, 0, 0);
  auto* card = new QFrame(inside);
  card->setObjectName(ToQt(entry.object->Name()) + "Card");
  card->setProperty("role", RoleText(entry.role));
  // As wide as the window allows, up to the column's width, centred (FitOverlays sets the
  // side margins).
  card->setMaximumWidth(kColumnWidth - 2 * kOverlayMargin);
  // A card with a part that takes the free space fills the height; others sit centred.
  const bool fills = TakesFreeSpace(*entry.object);
  if (!fills) centred->addStretch(1);
  centred->addWidget(card);
  if (!fills) centred->addStretch(1);
  entry.widget = veil;
  entry.child_host = card;
  entry.card = card;
}

void QtView::MakeScrollArea(Entry& entry, QWidget* qt_parent) {
  auto* area = new QScrollArea(qt_parent);
  area->setFocusPolicy(Qt::NoFocus);  // not a Tab stop: its content is
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // What lies behind shows through (the style sheet gives the content its background, if any):
  // no fill of the whole viewport before the content paints.
  area->viewport()->setAutoFillBackground(false);
  auto* content = new QFrame;  // owned by the area once set
  content->setObjectName(ToQt(entry.object->Name()) + "Content");
  content->setProperty("role", "scrollcontent");
  area->setWidget(content);
  EnableTouchScrolling(*area);
  entry.widget = area;
  entry.child_host = content;
}

QWidget* QtView::MakeControl(Entry& entry, QWidget* parent) {
  host::SceneObject& object = *entry.object;
  if (object.GetWidget<host::TextLabel>() != nullptr) return MakeLabel(entry, parent);
  if (auto* input = object.GetWidget<host::TextInput>()) {
    return input->Multiline() ? MakeMultilineInput(entry, *input, parent)
                              : MakeLineInput(entry, *input, parent);
  }
  if (auto* box = object.GetWidget<host::CheckBox>()) return MakeCheckBox(entry, *box, parent);
  if (object.GetWidget<host::Button>() != nullptr) return MakeButton(entry, parent);
  if (object.GetWidget<host::LineLog>() != nullptr) return MakeLogView(entry, parent);
  if (const auto* image = object.GetWidget<host::Image>()) return MakeImage(entry, *image, parent);
  if (auto* date = object.GetWidget<host::DateInput>()) return MakeDateInput(entry, *date, parent);
  if (const auto* chart = object.GetWidget<host::Chart>()) {
    entry.kind = Entry::Kind::Chart;  // drawn and kept in step by host/qt/qt_chart
    return new ChartView(*chart, parent);
  }
  return nullptr;
}

QWidget* QtView::MakeLabel(Entry& entry, QWidget* parent) {
  const host::ViewProps& props = entry.object->Props();
  auto* label = new FitLabel(parent);
  label->setTextFormat(Qt::PlainText);  // user data is never markup
  label->setWordWrap(props.wrap || entry.log);
  label->setAlignment(entry.log ? Qt::AlignLeft | Qt::AlignTop : TextAlignment(props.align));
  if (entry.log) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  entry.kind = Entry::Kind::Label;
  entry.label = label;
  return label;
}

QWidget* QtView::MakeMultilineInput(Entry& entry, host::TextInput& input, QWidget* parent) {
  auto* plain = new QPlainTextEdit(parent);
  plain->setTabChangesFocus(true);
  QObject::connect(plain, &QPlainTextEdit::textChanged, plain, [this, &entry, &input, plain] {
    if (syncing_) return;
    QString typed = plain->toPlainText();
    if (input.MaxLength() > 0 && CodePoints(typed) > input.MaxLength()) {
      typed = FirstCodePoints(typed, input.MaxLength());
      syncing_ = true;  // the cut is no new input
      plain->setPlainText(typed);
      plain->moveCursor(QTextCursor::End);
      syncing_ = false;
    }
    entry.text = typed.toStdString();
    input.SetText(entry.text);
    SyncAfterTyping();
    NoteInput();
  });
  entry.kind = Entry::Kind::MultilineInput;
  entry.plain = plain;
  return plain;
}

QWidget* QtView::MakeLineInput(Entry& entry, host::TextInput& input, QWidget* parent) {
  auto* line = new QLineEdit(parent);
  QObject::connect(line, &QLineEdit::textChanged, line, [this, &entry, &input](const QString& t) {
    if (syncing_) return;
    entry.text = t.toStdString();
    input.SetText(entry.text);
    SyncAfterTyping();
    NoteInput();
  });
  QObject::connect(line, &QLineEdit::returnPressed, line, [this, &entry] { OnReturn(entry); });
  entry.kind = Entry::Kind::LineInput;
  entry.line = line;
  return line;
}

QWidget* QtView::MakeCheckBox(Entry& entry, host::CheckBox& box, QWidget* parent) {
  auto* check = new TickCheckBox(parent);
  QObject::connect(check, &QCheckBox::toggled, check, [this, &box](bool on) {
    if (syncing_) return;
    box.SetOn(on);
    NoteInput();
  });
  entry.kind = Entry::Kind::CheckBox;
  entry.check = check;
  return check;
}

QWidget* QtView::MakeButton(Entry& entry, QWidget* parent) {
  auto* push = new QPushButton(parent);
  push->setCursor(Qt::PointingHandCursor);
  push->setAutoDefault(false);
  QObject::connect(push, &QPushButton::clicked, push, [this, &entry] {
    host::SceneObject& object = *entry.object;
    OnClick(object);
    // A toggle shows what the scene says, not what the click made of it.
    if (entry.button->isCheckable()) {
      entry.button->setChecked(object.Props().checked.value_or(false));
    }
  });
  entry.kind = Entry::Kind::Button;
  entry.button = push;
  return push;
}

QWidget* QtView::MakeLogView(Entry& entry, QWidget* parent) {
  // Read-only and selectable; it lays out only the lines it shows, so adding one costs the same
  // whatever the log holds.
  auto* view = new QPlainTextEdit(parent);
  view->setReadOnly(true);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view->setUndoRedoEnabled(false);
  EnableTouchScrolling(*view);
  entry.kind = Entry::Kind::Log;
  entry.log_view = view;
  return view;
}

QWidget* QtView::MakeDateInput(Entry& entry, host::DateInput& input, QWidget* parent) {
  QDateEdit* edit = MakeDateEdit(parent, [this, &input](host::CalendarDay day) {
    if (syncing_) return;
    input.SetDay(day);
    NoteInput();
  });
  entry.kind = Entry::Kind::Date;
  entry.date = edit;
  return edit;
}

QWidget* QtView::MakeImage(Entry& entry, const host::Image& image, QWidget* parent) {
  auto* label = new QLabel(parent);
  QString source = ToQt(image.Source());
  if (!source.isEmpty() && !source.startsWith('/')) {
    source = ToQt(host::Paths::ShippedData()) + "/" + source;
  }
  QPixmap picture;
  if (!source.isEmpty() && picture.load(source)) label->setPixmap(picture);
  label->setAlignment(TextAlignment(entry.object->Props().align));
  entry.kind = Entry::Kind::Image;  // a picture: no text to keep in step
  return label;
}

void QtView::AttachControl(Entry& entry, QWidget& control) {
  entry.control = &control;
  by_control_[&control] = &entry;
  control.installEventFilter(keys_.get());
  control.setObjectName(ToQt(entry.object->Name()));
  control.setProperty("role", RoleText(entry.role));
  if (entry.widget != nullptr) {
    entry.box != nullptr ? entry.box->insertWidget(entry.layout_offset, &control)
                         : entry.layout->addWidget(&control);
    ++entry.layout_offset;  // the children follow the object's own control
  } else {
    entry.widget = &control;
  }
}

void QtView::Place(Entry& entry) {
  Entry* const parent = entry.parent;
  if (entry.overlay) {
    // Later overlays of the scene lie on top of earlier ones, whenever they were made.
    const auto at = std::find_if(overlays_.begin(), overlays_.end(), [&entry](const Entry* other) {
      return other->order > entry.order;
    });
    overlays_.insert(at, &entry);
    entry.widget->setGeometry(window_->rect());
    return;
  }
  // After the parent's own control and the siblings before it that have widgets.
  int index = parent->layout_offset;
  for (const Entry* sibling : parent->children) {
    if (sibling == &entry) break;
    if (!sibling->pending) ++index;
  }
  if (parent == window_entry_.get()) {
    // The scene's roots: a centred column, the window's full width up to kColumnWidth (the
    // window's side margins centre it, see FitOverlays).
    entry.widget->setMaximumWidth(width_class_ == host::WidthClass::Wide ? QWIDGETSIZE_MAX
                                                                         : kColumnWidth);
    parent->box->insertWidget(index, entry.widget, StretchOf(*entry.object));
  } else if (parent->box != nullptr) {
    // A label aligns its text instead (see MakeLabel).
    const Qt::Alignment alignment =
        entry.label != nullptr ? Qt::Alignment()
                               : BoxAlignment(entry.object->Props().align,
                                              parent->box->direction() == QBoxLayout::LeftToRight);
    parent->box->insertWidget(index, entry.widget, StretchOf(*entry.object), alignment);
  } else if (parent->layout != nullptr) {
    parent->layout->addWidget(entry.widget);
    if (parent->object->Props().side_pane == entry.object) {
      if (auto* stack = dynamic_cast<StackLayout*>(parent->layout)) {
        stack->SetSide(*entry.widget, true);
      }
    }
  }
}

void QtView::MapNewChildren(Entry& entry) {
  // A plain control (made for an object that had a widget and no children) holds no children.
  if (entry.pending || entry.child_host == nullptr) return;
  host::SceneObject& object = *entry.object;
  while (entry.children.size() < object.ChildCount()) {
    Map(object.Child(entry.children.size()), &entry);
  }
}

void QtView::Update(Entry& entry) {
  UpdateVisibility(entry);
  host::SceneObject& object = *entry.object;
  if (entry.language != host::Language::Generation()) {
    // The language changed: every fixed text is written again (what a person typed stays).
    entry.language = host::Language::Generation();
    if (entry.kind != Entry::Kind::LineInput && entry.kind != Entry::Kind::MultilineInput) {
      entry.text = kUnwritten;
    }
    entry.placeholder = kUnwritten;
    // An empty name leaves the one a caption gave (a buddy) as it is.
    if (!entry.a11y_name.empty()) entry.a11y_name = kUnwritten;
  }
  switch (entry.kind) {
    case Entry::Kind::Label:
      if (const auto* label = object.GetWidget<host::TextLabel>()) UpdateLabel(entry, *label);
      break;
    case Entry::Kind::LineInput:
    case Entry::Kind::MultilineInput:
      if (const auto* input = object.GetWidget<host::TextInput>()) UpdateInput(entry, *input);
      break;
    case Entry::Kind::CheckBox:
      if (const auto* box = object.GetWidget<host::CheckBox>()) UpdateCheckBox(entry, *box);
      break;
    case Entry::Kind::Button:
      if (const auto* button = object.GetWidget<host::Button>()) UpdateButton(entry, *button);
      break;
    case Entry::Kind::Log:
      if (const auto* log = object.GetWidget<host::LineLog>();
          log && log->Added() != entry.log_added) {
        UpdateLog(entry, *log);
      }
      break;
    case Entry::Kind::Date:
      if (const auto* date = object.GetWidget<host::DateInput>()) SetDateEdit(*entry.date, *date);
      break;
    case Entry::Kind::Chart:
      static_cast<ChartView*>(entry.control)->Follow();
      break;
    case Entry::Kind::None:
    case Entry::Kind::Image:
      break;
  }
  UpdateStyle(entry);
}

void QtView::UpdateVisibility(Entry& entry) {
  const host::SceneObject& object = *entry.object;
  const host::ViewProps& props = object.Props();
  bool shown = entry.detached ? object.IsVisible() : object.IsShown();
  if (entry.label != nullptr && props.hide_empty) {
    // Takes no room while it has nothing to say.
    if (const auto* text = object.GetWidget<host::TextLabel>(); text && text->Text().empty())
      shown = false;
  }
  if (entry.visible == static_cast<int>(shown)) return;
  if (!shown && entry.docked) {
    const QWidget* const focused = window_->focusWidget();
    entry.had_focus = focused != nullptr && entry.widget->isAncestorOf(focused);
  }
  entry.visible = static_cast<int>(shown);
  // A widget that was never hidden comes up with its parent. Showing it on its own while the
  // parent is not on screen yet would lay out its contents now, and again when the window shows.
  const QWidget* const parent = entry.widget->parentWidget();
  const bool comes_up_with_parent = shown && parent != nullptr && !parent->isVisible() &&
                                    !entry.widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
  if (!comes_up_with_parent) entry.widget->setVisible(shown);
  if (shown && props.scroll_to_top) {
    if (auto* area = qobject_cast<QScrollArea*>(entry.widget)) {
      // Now, and once more after the layout has settled what it now holds.
      area->verticalScrollBar()->setValue(0);
      QTimer::singleShot(0, area, [area] { area->verticalScrollBar()->setValue(0); });
    }
  }
}

void QtView::UpdateLabel(Entry& entry, const host::TextLabel& text) {
  const host::ViewProps& props = entry.object->Props();
  if (text.Text() != entry.text) {
    entry.text = text.Text();
    // The reader's language; a log's lines are the system's own and stay as they are.
    const QString shown = entry.log ? ToQt(entry.text) : Shown(entry.text, text.Name());
    if (props.wrap_anywhere && props.wrap && !props.elide) {
      // Break opportunities inside words; what a screen reader says is the text as it is.
      entry.label->setText(BreakableAnywhere(shown));
      entry.label->setAccessibleName(shown);
    } else {
      entry.label->setText(shown);
    }
    if (entry.elide) {
      // The whole text: the label's own, or the longer one the scene names it by.
      const QString full = props.accessible_name.empty()
                               ? shown
                               : Shown(props.accessible_name, props.AccessibleNamed());
      entry.label->setToolTip(full);
      entry.label->setAccessibleName(full);
    }
    if (entry.buddy != nullptr) entry.buddy->setAccessibleName(shown);
    if (entry.log) {
      // The log lists its newest line first: keep the top in view.
      for (QWidget* up = entry.label->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
          QTimer::singleShot(0, area, [area] { area->verticalScrollBar()->setValue(0); });
          break;
        }
      }
    }
  }
  if (props.elide != entry.elide) {
    entry.elide = props.elide;
    if (auto* fit = dynamic_cast<FitLabel*>(entry.label)) fit->SetElide(props.elide);
    entry.label->setWordWrap(!props.elide && (props.wrap || entry.log));
    entry.label->setToolTip(props.elide ? entry.label->text() : QString());
    entry.label->setAccessibleName(props.elide ? entry.label->text() : QString());
  }
  if (props.buddy != nullptr && entry.buddy == nullptr) {
    // The input may be made after its caption: until then the caption waits.
    if (const auto found = index_.find(&props.buddy->Owner());
        found != index_.end() && found->second->control) {
      entry.buddy = found->second->control;
      entry.label->setBuddy(entry.buddy);
      entry.buddy->setAccessibleName(entry.label->text());
    }
  }
}

void QtView::UpdateInput(Entry& entry, const host::TextInput& input) {
  if (input.Text() != entry.text) {
    entry.text = input.Text();
    if (entry.line != nullptr) {
      entry.line->setText(ToQt(entry.text));
    } else {
      entry.plain->setPlainText(ToQt(entry.text));
    }
  }
  if (input.Placeholder() != entry.placeholder) {
    entry.placeholder = input.Placeholder();
    if (entry.line != nullptr) {
      entry.line->setPlaceholderText(Shown(entry.placeholder, nullptr));
    } else {
      entry.plain->setPlaceholderText(Shown(entry.placeholder, nullptr));
    }
  }
  if (entry.line != nullptr) {
    // A multiline input cuts what is typed itself (see MakeMultilineInput).
    const int limit = input.MaxLength() > 0
                          ? static_cast<int>(std::min<std::size_t>(input.MaxLength(), 32767))
                          : 32767;  // QLineEdit's own default
    if (entry.line->maxLength() != limit) entry.line->setMaxLength(limit);
    const Qt::InputMethodHints hints = HintsFor(entry.object->Props().input_hint);
    if (entry.line->inputMethodHints() != hints) entry.line->setInputMethodHints(hints);
    if (entry.suggestions == nullptr && !input.Suggestions().empty()) {
      entry.suggestions = std::make_unique<LineSuggestions>(*entry.line);
    }
    if (entry.suggestions != nullptr) entry.suggestions->Set(input.Suggestions());
  }
  if (input.FocusRequests() != entry.focus_served) {
    entry.focus_served = input.FocusRequests();
    QWidget* const control = entry.control;
    control->setFocus(Qt::OtherFocusReason);
    // Shown in this same sync, the input may take the focus only once it is on screen.
    QTimer::singleShot(0, control, [control] {
      if (control->isVisible() && control->isEnabled()) control->setFocus(Qt::OtherFocusReason);
    });
  }
}

void QtView::UpdateCheckBox(Entry& entry, const host::CheckBox& box) {
  if (entry.check->isChecked() != box.IsOn()) entry.check->setChecked(box.IsOn());
  if (box.Caption() != entry.text) {
    entry.text = box.Caption();
    entry.check->setText(Shown(entry.text, nullptr));
  }
}

void QtView::UpdateButton(Entry& entry, const host::Button& button) {
  if (button.Caption() != entry.text) {
    entry.text = button.Caption();
    entry.button->setText(Shown(entry.text, button.Name()));
  }
  // The button's own state; an overlay's modality enables or disables the containers above it.
  // "off" marks the button's own (the style greys only those, not a screen under an overlay).
  if (entry.button->testAttribute(Qt::WA_ForceDisabled) == button.IsEnabled()) {
    entry.button->setEnabled(button.IsEnabled());
    entry.button->setProperty("off", !button.IsEnabled());
    Repolish(*entry.button);
  }
  if (const std::optional<bool>& checked = entry.object->Props().checked;
      checked != entry.checked) {
    entry.checked = checked;
    const bool toggle = checked.has_value();
    entry.button->setCheckable(toggle);
    entry.button->setChecked(checked.value_or(false));
    entry.button->setProperty("toggle", toggle);
    Repolish(*entry.button);
  }
}

void QtView::UpdateStyle(Entry& entry) {
  const host::ViewProps& props = entry.object->Props();
  if (props.accessible_name != entry.a11y_name) {
    entry.a11y_name = props.accessible_name;
    QWidget& named = entry.control != nullptr ? *entry.control : *entry.widget;
    if (entry.label != nullptr && entry.elide) {
      // An eliding label is read, and its tooltip shows, by its whole text.
      const QString full = entry.a11y_name.empty()
                               ? Shown(entry.text, LabelName(*entry.object))
                               : Shown(entry.a11y_name, props.AccessibleNamed());
      named.setAccessibleName(full);
      entry.label->setToolTip(full);
    } else {
      named.setAccessibleName(Shown(entry.a11y_name, props.AccessibleNamed()));
    }
  }
  if (props.role != entry.role) {
    entry.role = props.role;
    QWidget& styled = entry.overlay ? *entry.child_host : *entry.widget;
    styled.setProperty("role", RoleText(entry.role));
    Repolish(styled);
  }
  if (props.target != nullptr) {
    const bool current = CurrentTab(*props.target);
    if (current != entry.current) {
      entry.current = current;
      entry.widget->setProperty("current", current);
      Repolish(*entry.widget);
      NotifySelectedChanged(*entry.widget);
    }
  }
}

void QtView::UpdateLog(Entry& entry, const host::LineLog& log) {
  QPlainTextEdit& view = *entry.log_view;
  const std::uint64_t fresh = log.Added() - entry.log_added;
  entry.log_added = log.Added();
  // One block per line; a line's own line feeds stay inside its block.
  const auto block_text = [](const std::string& line) {
    return ToQt(line).replace(QLatin1Char('\n'), QChar::LineSeparator);
  };
  if (fresh >= log.Lines().size() || view.document()->isEmpty()) {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(log.Lines().size()));
    for (const std::string& line : log.Lines()) lines.append(block_text(line));
    view.setPlainText(lines.join(QLatin1Char('\n')));
  } else {
    // The new lines go on top, newest first; the oldest blocks past the bound go at the bottom.
    QTextCursor cursor(view.document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    for (std::uint64_t i = fresh; i-- > 0;) {
      cursor.insertText(block_text(log.Lines()[static_cast<std::size_t>(i)]));
      cursor.insertBlock();
    }
    const auto keep = static_cast<int>(log.Lines().size());
    while (view.document()->blockCount() > keep) {
      QTextCursor last(view.document()->lastBlock());
      last.select(QTextCursor::BlockUnderCursor);
      last.removeSelectedText();
    }
    cursor.endEditBlock();
  }
  view.verticalScrollBar()->setValue(0);  // the newest line in view
}

void QtView::UpdateRowName(Entry& entry) {
  if (entry.pending) return;
  std::string joined;
  for (const Entry* child : entry.children) {
    if (child->pending || child->label == nullptr || child->text.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += child->text;
  }
  // A row that acts as a button is a Tab stop (MakeActivatable); another one is read, not focused.
  const Qt::FocusPolicy focus =
      entry.object->Props().activate != nullptr ? Qt::StrongFocus : Qt::NoFocus;
  if (joined == entry.row_text && entry.widget->focusPolicy() == focus) return;
  entry.row_text = joined;
  entry.widget->setFocusPolicy(focus);
  entry.widget->setAccessibleName(ToQt(joined));
}

bool QtView::ClickButton(host::Button* button) {
  if (button == nullptr) return false;
  host::SceneObject& object = button->Owner();
  const QWidget* widget = WidgetFor(object);
  if (widget == nullptr || !widget->isVisible() || !widget->isEnabled()) return false;
  OnClick(object);
  return true;
}

bool QtView::OnKey(QObject* watched, QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_Escape) {
    Entry* top = TopOverlay();
    if (top == nullptr) top = TopDocked();
    if (top == nullptr) return false;
    // The top overlay's close control, if it has one; Esc goes nowhere else meanwhile.
    ClickButton(top->object->Props().escape);
    return true;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
      (event.modifiers() & Qt::ControlModifier) == 0) {
    // Enter presses a focused button, as Space does.
    const auto found = by_control_.find(watched);
    if (found != by_control_.end() && found->second->button != nullptr) {
      QPushButton* const push = found->second->button;
      if (push->isVisible() && push->isEnabled()) push->click();
      return true;
    }
    return false;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
      (event.modifiers() & Qt::ControlModifier) != 0) {
    const auto found = by_control_.find(watched);
    if (found == by_control_.end() || found->second->plain == nullptr) return false;
    host::Button* const target = found->second->object->Props().submit;
    if (target == nullptr) return false;
    ClickButton(target);
    return true;
  }
  return false;
}

void QtView::OnReturn(Entry& entry) {
  if (entry.suggestions != nullptr && entry.suggestions->TakeEnterPicked()) return;
  // The nearest container that names a button for Enter.
  for (const host::SceneObject* up = entry.object->Parent(); up != nullptr; up = up->Parent()) {
    if (host::Button* const target = up->Props().enter) {
      ClickButton(target);
      return;
    }
  }
}

bool QtView::ShowWrappedToolTip(QObject* watched, QHelpEvent& event) const {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->toolTip().isEmpty()) return false;
  // As wide as the window less its margins: a long name never runs off the screen.
  const int width = std::max(120, window_->width() - 2 * kOverlayMargin);
  const QString wrapped = WrapToWidth(widget->toolTip(), QFontMetrics(QToolTip::font()), width);
  QToolTip::showText(event.globalPos(), wrapped, widget);
  return true;
}

QtView::Entry* QtView::TopOverlay() const {
  for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
    if ((*it)->visible == 1 && !(*it)->docked) return *it;
  }
  return nullptr;
}

void QtView::CollectFocusable(const host::SceneObject& object, std::vector<QWidget*>& out) const {
  const auto found = index_.find(&object);
  if (found == index_.end() || found->second->pending) return;
  const Entry& entry = *found->second;
  if (entry.control != nullptr && (entry.control->focusPolicy() & Qt::TabFocus) != 0) {
    out.push_back(entry.control);
  } else if (entry.control == nullptr && object.Props().activate != nullptr) {
    out.push_back(entry.widget);  // a row that acts as a button
  }
  for (std::size_t i = 0; i < object.ChildCount(); ++i) CollectFocusable(object.Child(i), out);
}

void QtView::RebuildTabOrder() {
  tab_order_dirty_ = false;
  std::vector<QWidget*> chain;
  for (const auto& root : engine_.Roots()) CollectFocusable(*root, chain);
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

QWidget* QtView::FirstFocusable(const Entry& entry) const {
  std::vector<QWidget*> chain;
  CollectFocusable(*entry.object, chain);
  for (QWidget* widget : chain) {
    if (widget->isVisibleTo(window_.get()) && widget->isEnabled()) return widget;
  }
  return nullptr;
}

void QtView::UpdateModality() {
  Entry* const top = TopOverlay();
  QWidget* const focused = window_->focusWidget();
  UpdateDockedFocus(focused);
  if (modal_top_ != nullptr && modal_top_->docked) modal_top_ = nullptr;  // docked on a resize
  QPointer<QWidget> restore;  // where the focus goes back to when the top overlay closed
  if (modal_top_ != nullptr && modal_top_ != top && modal_top_->visible != 1) {
    restore = modal_top_->focus_before;
  }
  bool opened = false;
  for (Entry* overlay : overlays_) {
    if (overlay->docked) continue;  // see UpdateDockedFocus
    const bool shown = overlay->visible == 1;
    if (shown && !overlay->modal_seen) {
      // Opened now: remember where the focus was (over a closing overlay: where that one's was).
      overlay->focus_before = restore ? restore.data() : focused;
      opened = opened || overlay == top;
    }
    overlay->modal_seen = shown;
  }
  // Only the top overlay takes input: the screen under it and lower overlays are disabled (also
  // those made while another one is on top).
  const auto enable = [](QWidget& widget, bool enabled) {
    if (widget.isEnabled() != enabled) widget.setEnabled(enabled);
  };
  for (Entry* root : window_entry_->children) {
    if (!root->overlay && !root->pending) enable(*root->widget, top == nullptr);
  }
  for (Entry* overlay : overlays_) {
    enable(*overlay->widget, overlay == top || top == nullptr);
  }
  if (opened) {
    // What glides under a new overlay stops there; a finger on the overlay starts afresh.
    for (QScroller* scroller : QScroller::activeScrollers()) scroller->stop();
  }
  if (top != modal_top_) {
    modal_top_ = top;
    if (top == nullptr) {
      if (restore && restore->isVisibleTo(window_.get()) && restore->isEnabled()) {
        restore->setFocus(Qt::OtherFocusReason);
      } else if (QWidget* next = ContentFocus()) {
        // The focus was nowhere before (the consent at start) or its place is gone.
        next->setFocus(Qt::OtherFocusReason);
      }
      return;
    }
    if (!opened && restore && top->widget->isAncestorOf(restore) && restore->isEnabled()) {
      restore->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  if (top == nullptr) return;
  // The focus stays inside the top overlay (it may have just been made, or the window just shown).
  QWidget* const now = window_->focusWidget();
  if (opened || now == nullptr || !top->widget->isAncestorOf(now)) {
    if (QWidget* first = FirstFocusable(*top)) {
      first->setFocus(Qt::OtherFocusReason);
    } else {
      top->widget->setFocus(Qt::OtherFocusReason);
    }
  }
}

void QtView::FitOverlays() {
  // A window wider than the column shows it centred (a wide one is filled).
  const int side = width_class_ == host::WidthClass::Wide
                       ? 0
                       : std::max(0, (window_->width() - kColumnWidth) / 2);
  window_entry_->box->setContentsMargins(side, 0, side, 0);
  const int card_side =
      std::max(kOverlayMargin, (window_->width() - kColumnWidth) / 2 + kOverlayMargin);
  for (Entry* overlay : overlays_) {
    if (overlay->docked) continue;  // its stack places it
    overlay->widget->setGeometry(window_->rect());
    overlay->widget->layout()->setContentsMargins(card_side, kOverlayMargin, card_side,
                                                  kOverlayMargin);
    overlay->widget->raise();
  }
}

void QtView::SyncAfterTyping() {
  // What depends on the text (a button enabled only while there is something to send) is in
  // step before the next event: a click right after typing finds the button as the text wants.
  Sync();
}

void QtView::OnClick(host::SceneObject& object) {
  // The tab panels on screen before the click: one that comes up gets the focus on its first
  // input (the add form's name), so that typing goes where the person looks.
  std::vector<const host::SceneObject*> shown_before;
  for (const Entry* tab : tab_buttons_) {
    const host::SceneObject* target = tab->object->Props().target;
    if (target != nullptr && target->IsVisible()) shown_before.push_back(target);
  }
  if (auto* button = object.GetWidget<host::Button>()) button->Click();
  Sync();
  for (const Entry* tab : tab_buttons_) {
    const host::SceneObject* target = tab->object->Props().target;
    if (target == nullptr || !target->IsVisible() || TopOverlay() != nullptr ||
        std::find(shown_before.begin(), shown_before.end(), target) != shown_before.end()) {
      continue;
    }
    if (const auto found = index_.find(target); found != index_.end()) {
      if (QWidget* input = FirstInput(*found->second)) input->setFocus(Qt::OtherFocusReason);
    }
    break;
  }
  NoteInput();
}

QWidget* QtView::FirstInput(const Entry& entry) const {
  std::vector<QWidget*> chain;
  CollectFocusable(*entry.object, chain);
  for (QWidget* widget : chain) {
    const auto found = by_control_.find(widget);
    const bool input = found != by_control_.end() &&
                       (found->second->line != nullptr || found->second->plain != nullptr);
    if (input && widget->isVisibleTo(window_.get()) && widget->isEnabled()) return widget;
  }
  return nullptr;
}

QWidget* QtView::ContentFocus() const {
  // The first input of what is on screen under the overlays; else its first control outside the
  // top and bottom bars.
  QWidget* first_control = nullptr;
  for (const Entry* root : window_entry_->children) {
    if (root->overlay || root->pending) continue;
    if (QWidget* input = FirstInput(*root)) return input;
    if (first_control != nullptr) continue;
    std::vector<QWidget*> chain;
    CollectFocusable(*root->object, chain);
    for (QWidget* widget : chain) {
      const auto found = by_control_.find(widget);
      if (found == by_control_.end() || !widget->isVisibleTo(window_.get()) ||
          !widget->isEnabled()) {
        continue;
      }
      bool in_bar = false;
      for (const host::SceneObject* up = found->second->object; up != nullptr; up = up->Parent()) {
        const host::Role role = up->Props().role;
        if (role == host::Role::TopBar || role == host::Role::TabBar) in_bar = true;
      }
      if (!in_bar) {
        first_control = widget;
        break;
      }
    }
  }
  return first_control;
}

// ---- Wide windows --------------------------------------------------------------------------

void QtView::SetWidthListener(std::function<void(host::WidthClass)> listener) {
  width_listener_ = std::move(listener);
  if (width_listener_) width_listener_(width_class_);
}

void QtView::OnResize() {
  const host::WidthClass now = host::WidthClassOf(window_->width());
  if (now != width_class_) {
    width_class_ = now;
    ApplyWidthClass();
    if (width_listener_) width_listener_(width_class_);
    NoteInput();  // the screen may lay itself out anew for the width: a frame
  }
  FitOverlays();
}

void QtView::ApplyWidthClass() {
  const bool wide = width_class_ == host::WidthClass::Wide;
  // Moving a panel hides it for a moment: the focus goes back where it was once all is enabled.
  const QPointer<QWidget> focused = window_->focusWidget();
  for (Entry* root : window_entry_->children) {
    if (!root->overlay && !root->pending) {
      root->widget->setMaximumWidth(wide ? QWIDGETSIZE_MAX : kColumnWidth);
    }
  }
  for (Entry* overlay : overlays_) {
    if (overlay->object->Props().wide_dock != nullptr) SetDocked(*overlay, wide);
  }
  UpdateModality();
  if (focused && focused->isVisibleTo(window_.get()) && focused->isEnabled() &&
      window_->focusWidget() != focused) {
    focused->setFocus(Qt::OtherFocusReason);
  }
}

void QtView::SetDocked(Entry& overlay, bool docked) {
  if (overlay.docked == docked) return;
  const host::ViewProps& props = overlay.object->Props();
  Entry* stack = nullptr;
  if (const auto found = index_.find(props.wide_dock); found != index_.end()) stack = found->second;
  auto* layout = stack != nullptr ? dynamic_cast<StackLayout*>(stack->layout) : nullptr;
  if (docked && (layout == nullptr || stack->pending)) return;  // no stack on screen to dock in
  QWidget& veil = *overlay.widget;
  overlay.docked = docked;
  if (docked) {
    veil.setParent(stack->child_host);
    layout->addWidget(&veil);
    layout->SetSide(veil, props.dock_side);
    veil.layout()->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
  } else {
    if (auto* from = stack != nullptr ? dynamic_cast<StackLayout*>(stack->layout) : nullptr) {
      from->SetSide(veil, false);
      from->removeWidget(&veil);
    }
    veil.setParent(window_.get());
    veil.setGeometry(window_->rect());
  }
  // A docked card takes its pane's width and sits at its top, as the pages do; over the window
  // it keeps the column's width and, unless it fills the height, sits centred.
  overlay.card->setMaximumWidth(docked ? QWIDGETSIZE_MAX : kColumnWidth - 2 * kOverlayMargin);
  if (QLayout* around = overlay.card->parentWidget()->layout()) {
    if (QSpacerItem* above = around->count() > 0 ? around->itemAt(0)->spacerItem() : nullptr) {
      above->changeSize(0, 0, QSizePolicy::Minimum,
                        docked ? QSizePolicy::Fixed : QSizePolicy::Expanding);
      around->invalidate();
    }
  }
  static_cast<OverlayFrame&>(veil).SetDocked(docked);
  veil.setVisible(overlay.visible == 1);
  veil.raise();
  tab_order_dirty_ = true;
  if (!docked) FitOverlays();
}

void QtView::UpdateDockedFocus(QWidget* focused) {
  Entry* opened = nullptr;
  QPointer<QWidget> restore;
  bool closed_with_focus = false;
  for (Entry* overlay : overlays_) {
    if (!overlay->docked) continue;
    const bool shown = overlay->visible == 1;
    if (shown && !overlay->modal_seen) {
      overlay->focus_before = focused;
      opened = overlay;
      overlay->widget->raise();  // over the panel that shares its pane
    } else if (!shown && overlay->modal_seen && overlay->had_focus) {
      restore = overlay->focus_before;
      closed_with_focus = true;
    }
    overlay->modal_seen = shown;
  }
  if (TopOverlay() != nullptr) return;  // a modal overlay keeps the focus to itself
  if (opened != nullptr) {
    if (QWidget* first = FirstFocusable(*opened)) first->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (!closed_with_focus) return;
  if (restore && restore->isVisibleTo(window_.get()) && restore->isEnabled()) {
    restore->setFocus(Qt::OtherFocusReason);
  } else if (QWidget* next = ContentFocus()) {
    next->setFocus(Qt::OtherFocusReason);
  }
}

QtView::Entry* QtView::TopDocked() const {
  for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
    if ((*it)->visible == 1 && (*it)->docked) return *it;
  }
  return nullptr;
}

bool QtView::CurrentTab(const host::SceneObject& target) const {
  if (!target.IsVisible()) return false;
  // The side pane is the current tab only while no other panel of its stack is shown.
  const host::SceneObject* const stack = target.Parent();
  if (stack == nullptr || stack->Props().side_pane != &target) return true;
  for (std::size_t i = 0; i < stack->ChildCount(); ++i) {
    const host::SceneObject& other = stack->Child(i);
    if (&other != &target && other.IsShown()) return false;
  }
  return true;
}

}  // namespace creel::qt
