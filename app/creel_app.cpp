#include "app/creel_app.h"

#include <pwd.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/palette.h"
#include "diagnostics/loom.h"
#include "host/platform.h"
#include "host/widgets.h"
#include "screens/app_settings.h"

namespace creel::app {
namespace {

std::filesystem::path HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  throw std::runtime_error("cannot tell the home directory: HOME is not set");
}

}  // namespace

DataDirs DefaultDataDirs() {
  DataDirs dirs;
  std::filesystem::path data;
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    data = HomeDirectory() / ".local" / "share";
  }
  const std::filesystem::path persistent = data / "creel";
  std::error_code error;
  std::filesystem::create_directories(persistent, error);
  if (error) {
    throw std::runtime_error("cannot create the data directory " + persistent.string() + ": " +
                             error.message());
  }
  dirs.persistent = persistent.string();

  // Installed as <prefix>/bin/creel: the shipped data lies in <prefix>/share/creel.
  const std::filesystem::path bin = QCoreApplication::applicationDirPath().toStdString();
  const std::filesystem::path installed = bin.parent_path() / "share" / "creel";
  if (bin.filename() == "bin" && std::filesystem::is_directory(installed, error)) {
    dirs.shipped = installed.lexically_normal().string();
  } else {
    dirs.shipped = CREEL_BUILD_DATA_DIR;
  }
  return dirs;
}

Variant SystemVariant() {
  return IsDark(QGuiApplication::palette()) ? Variant::kDark : Variant::kLight;
}

void ApplyLook(QApplication& application) { ApplyLook(application, SystemVariant()); }

void ApplyLook(QApplication& application, Variant variant) {
  // One family for the whole application: the first CJK-capable one installed. A font that names
  // several families makes every font the texts use (each size and weight) ask the system for its
  // whole fallback list when it is first loaded; with one family that search happens only if a
  // text ever needs a glyph the family lacks. Without any of them the default sans-serif family
  // stays, and the system's fallbacks supply the Han glyphs.
  QFont font = QApplication::font();
  const QStringList installed = QFontDatabase::families();
  for (const char* name :
       {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC", "Droid Sans Fallback"}) {
    if (const QString family = QString::fromLatin1(name); installed.contains(family)) {
      font.setFamilies({family});
      break;
    }
  }
  // The size stays the desktop's: the style sheet sizes its texts relative to it.
  font.setStyleHint(QFont::SansSerif);
  // Outlines as designed, without the hinter's grid fitting: the dense Han glyphs look the same at
  // these sizes, and no glyph that is measured or drawn has to run through the hinter first.
  font.setHintingPreference(QFont::PreferNoHinting);
  QApplication::setFont(font);
  // The palette as well as the style sheet: whatever the sheet does not colour (a tooltip, a
  // placeholder, a disabled widget) takes our colours, never the desktop's.
  QApplication::setPalette(PaletteFor(variant));
  application.setStyleSheet(StyleSheet(variant));
}

WindowGeometry WindowGeometryFor(const QRect& available) {
  const bool phone = available.width() >= CreelWindow::kPhoneMinWidth &&
                     available.width() <= CreelWindow::kPhoneMaxWidth &&
                     available.height() > available.width();
  if (phone) return {available, true};
  QSize size(CreelWindow::kWidth, CreelWindow::kHeight);
  // Never more than the screen has room for (a small screen, or a large scale factor).
  if (available.isValid()) size = size.boundedTo(available.size());
  return {QRect(QPoint(0, 0), size), false};
}

QSize MinimumWindowSize(const QRect& available) {
  QSize size(CreelWindow::kMinWidth, CreelWindow::kMinHeight);
  if (available.isValid()) size = size.boundedTo(available.size());
  return size;
}

void FitIntoScreen(QWidget& window) {
  const QScreen* const screen = window.screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  const QRect inner = window.geometry();
  // The window manager's frame around the window, known once it is shown.
  const QSize decoration = frame.size() - inner.size();
  const QSize room = (available.size() - decoration).expandedTo(QSize(1, 1));
  const QSize size = window.size().boundedTo(room);
  if (size != window.size()) {
    window.setMinimumSize(window.minimumSize().boundedTo(size));
    window.resize(size);
  }
  const QRect placed(window.frameGeometry().topLeft(), size + decoration);
  if (!available.contains(placed)) {
    const int x = std::clamp(placed.x(), available.left(),
                             std::max(available.left(), available.right() + 1 - placed.width()));
    const int y = std::clamp(placed.y(), available.top(),
                             std::max(available.top(), available.bottom() + 1 - placed.height()));
    window.move(x, y);  // move() places the frame's top left corner
  }
}

namespace {

class RefitOnExpose : public QObject {
 public:
  explicit RefitOnExpose(QWidget& window) : window_(window), fitted_(window.size()) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only while the window keeps the size it was fitted to: a size the person (or a test)
    // chose since is theirs.
    if (event->type() == QEvent::Expose && window_.size() == fitted_) {
      const QWindow* handle = window_.windowHandle();
      if (handle != nullptr && handle->isExposed()) {
        FitIntoScreen(window_);
        fitted_ = window_.size();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& window_;
  QSize fitted_;
};

}  // namespace

CreelWindow::CreelWindow(const DataDirs& dirs) {
  host::Paths::SetPersistentData(dirs.persistent);
  host::Paths::SetShippedData(dirs.shipped);
  {
    AppSettings::ReadProblem problem = AppSettings::ReadProblem::None;  // the screens say it
    const std::string choice =
        LanguageSetting::Read(AppSettings(dirs.persistent + "/Save"), problem);
    translations_.Show(qt::LanguageFor(choice, QLocale::system().uiLanguages()));
  }
  screen_ = BuildMainScreen(engine_);
  view_ = std::make_unique<qt::QtView>(engine_);
  view_->SetWidthListener(
      [tabs = screen_.adaptiveTabs](host::WidthClass width) { tabs->SetWidthClass(width); });
  QWidget& window = view_->Window();
  window.setWindowTitle(qt::Shown(kWindowTitle, nullptr));
  host::Language::SetHandler([this](std::string_view choice) { ShowLanguage(choice); });
  const QScreen* const screen = QGuiApplication::primaryScreen();
  const WindowGeometry fit =
      WindowGeometryFor(screen != nullptr ? screen->availableGeometry() : QRect());
  // The minimum never exceeds what the screen has room for: what does not fit scrolls.
  window.setMinimumSize(
      MinimumWindowSize(screen != nullptr ? screen->availableGeometry() : QRect()));
  if (fit.fills_screen) {
    window.setGeometry(fit.rect);
  } else {
    window.resize(fit.rect.size());
  }
  due_timer_.setSingleShot(true);
  due_timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&due_timer_, &QTimer::timeout, &wake_target_, [this] { Frame(); });
  host::FrameClock::StartLive();  // seconds since the window was made
}

CreelWindow::~CreelWindow() {
  host::Language::SetHandler({});
  Loom::SetWakeHook({});  // no thread calls into this window once it returns
  QObject::disconnect(about_to_block_);
  view_->SetInputListener({});
  view_->SetWidthListener({});
  host::Presenter::Set({});
  due_timer_.stop();
  view_.reset();  // before the scene it points into
  host::FrameClock::StopLive();
}

void CreelWindow::ShowLanguage(std::string_view choice) {
  translations_.Show(qt::LanguageFor(choice, QLocale::system().uiLanguages()));
  view_->Window().setWindowTitle(qt::Shown(kWindowTitle, nullptr));
  RequestFrame();
}

void CreelWindow::Start() {
  // Callbacks queued from here on (the first frame connects the link, whose thread queues) wake
  // the GUI thread; input and scene changes outside a frame ask for one too.
  Loom::SetWakeHook([this] { RequestFrame(); });
  view_->SetInputListener([this] { RequestFrame(); });
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    about_to_block_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                       &wake_target_, [this] { FrameIfSceneChanged(); });
  }
  engine_.Start();
  // The first frame decides what start-up shows (the consent panel or not, the title) and then
  // presents it before the server connect, which may block for seconds.
  host::Presenter::Set([this] { Present(); });
  Frame();
  if (!presented_) Present();  // start-up never got that far: show what there is
}

void CreelWindow::RequestFrame() {
  if (frame_requested_.exchange(true, std::memory_order_acq_rel)) return;
  QMetaObject::invokeMethod(
      &wake_target_, [this] { RunRequestedFrame(); }, Qt::QueuedConnection);
}

void CreelWindow::RunRequestedFrame() {
  // Cleared first: whatever asks during the frame gets a frame of its own after it.
  frame_requested_.store(false, std::memory_order_release);
  if (engine_.IsStarted()) Frame();
}

void CreelWindow::FrameIfSceneChanged() {
  if (in_frame_ || !engine_.IsStarted()) return;
  if (host::SceneRevision::Current() != seen_revision_) RequestFrame();
}

void CreelWindow::ArmDelayedTimer() {
  const std::optional<float> due = Loom::NextDelayedDue();
  if (!due) {
    due_timer_.stop();
    return;
  }
  // Whole milliseconds, rounded up, so that the frame the timer runs finds the item due; a due
  // time far off is approached in steps of at most an hour.
  const double now = static_cast<double>(host::FrameClock::LiveSeconds());
  const double wait_ms = std::ceil((static_cast<double>(*due) - now) * 1000.0);
  constexpr double kLongestWaitMs = 3600.0 * 1000.0;
  due_timer_.start(static_cast<int>(std::clamp(wait_ms, 0.0, kLongestWaitMs)));
}

void CreelWindow::Present() {
  QWidget& window = view_->Window();
  view_->Sync();
  if (!window.isVisible()) window.show();
  presented_ = true;
  // Let the window system map the window and the first paint reach it, boundedly: the caller is
  // about to block the main thread. Input waits for the event loop.
  QElapsedTimer waited;
  waited.start();
  constexpr qint64 kExposeLimitMs = 200;
  while ((window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) &&
         waited.elapsed() < kExposeLimitMs) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    if (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
      QThread::msleep(2);
    }
  }
  FitIntoScreen(window);
  if (refit_ == nullptr && window.windowHandle() != nullptr) {
    refit_ = std::make_unique<RefitOnExpose>(window);
    window.windowHandle()->installEventFilter(refit_.get());
  }
  view_->SyncNow();  // the focus goes where the shown window wants it
  window.repaint();  // paints and flushes to the window now
  // No input is handled here: a click must not run a handler inside the frame that presents.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CreelWindow::Frame() {
  if (in_frame_) {  // asked from inside a frame (Present lets Qt deliver queued calls)
    again_ = true;
    return;
  }
  in_frame_ = true;
  engine_.Frame(host::FrameClock::LiveSeconds());
  view_->Sync();
  in_frame_ = false;
  seen_revision_ = host::SceneRevision::Current();
  ArmDelayedTimer();
  if (again_) {
    again_ = false;
    RequestFrame();
  }
}

}  // namespace creel::app
