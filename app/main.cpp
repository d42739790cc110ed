// creel: the catch log in its window. Only --help and --version (app/options.h), answered before
// Qt starts, so that they need no display; no settings of its own: the data directories follow
// the desktop's conventions (see app/creel_app.h). One window per user: a second start brings the
// running window to the front and leaves (app/single_instance.h).
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageLogContext>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/creel_app.h"
#include "app/options.h"
#include "app/single_instance.h"

#ifndef CREEL_APP_ID
#error "CREEL_APP_ID (the desktop entry's name) comes from the top CMakeLists.txt"
#endif

namespace {

// The icon of the desktop entry, in every size the package installs, built into the program so
// that a window started from the build tree shows it too.
QIcon AppIcon() {
  QIcon icon;
  for (const int size : {48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/" CREEL_APP_ID "-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

// While Qt connects to the window system, what it says is held back. Should it find no display
// it ends the program with a fatal message (an abort): instead one line says what is wrong and
// the program exits with 1. Once the connection stands, the held lines go out as Qt would have
// written them.
class DisplayGuard {
 public:
  DisplayGuard() { previous_ = qInstallMessageHandler(&DisplayGuard::Handle); }
  ~DisplayGuard() { Release(); }
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;

  void Release() {
    if (!active_) return;
    active_ = false;
    qInstallMessageHandler(previous_);
    for (auto& [type, text] : held_) {
      const QMessageLogContext context;
      if (previous_ != nullptr) {
        previous_(type, context, text);
      } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
      }
    }
    held_.clear();
  }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
      const auto value = [](const char* name) {
        const char* set = std::getenv(name);
        return std::string(set != nullptr ? set : "");
      };
      std::cerr << "creel: the display cannot be opened (DISPLAY=" << value("DISPLAY")
                << " WAYLAND_DISPLAY=" << value("WAYLAND_DISPLAY");
      if (!value("QT_QPA_PLATFORM").empty()) {
        std::cerr << " QT_QPA_PLATFORM=" << value("QT_QPA_PLATFORM");
      }
      std::cerr << "); start Creel from a desktop session\n";
      std::_Exit(1);
    }
    held_.emplace_back(type, text);
  }

  static inline QtMessageHandler previous_ = nullptr;
  static inline std::vector<std::pair<QtMsgType, QString>> held_;
  bool active_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const creel::app::OptionOutcome options = creel::app::ParseOptions(args);
  if (options.action == creel::app::OptionOutcome::Action::kExit) {
    std::fputs(options.out.c_str(), stdout);
    std::fputs(options.err.c_str(), stderr);
    return options.exitCode;
  }

  // Qt sees the program name only: every argument was checked above, and none is Qt's.
  static char fallbackName[] = "creel";
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
  DisplayGuard display;
  QApplication application(qtArgc, qtArgv);
  display.Release();
  // The application name is the window's class (StartupWMClass of the desktop entry) and the
  // name of the data folder; the desktop file name is the Wayland app id.
  QApplication::setApplicationName("creel");
  QApplication::setApplicationVersion(CREEL_VERSION);
  QGuiApplication::setDesktopFileName(CREEL_APP_ID);
  QApplication::setWindowIcon(AppIcon());
  try {
    creel::app::SingleInstance instance;
    switch (instance.Claim()) {
      case creel::app::SingleInstance::Role::kFirst:
        break;
      case creel::app::SingleInstance::Role::kForwarded:
        return 0;
      case creel::app::SingleInstance::Role::kUnreachable:
        std::cerr << "creel: another creel is running but does not answer\n";
        return 1;
    }
    creel::app::ApplyLook(application);
    creel::app::CreelWindow window(creel::app::DefaultDataDirs());
    instance.OnRaise([&window] {
      QWidget& shown = window.Window();
      if (shown.isMinimized()) shown.showNormal();
      shown.raise();
      shown.activateWindow();
      std::cerr << "creel: a second start brought the window to the front\n";
    });
    window.Start();
    return QApplication::exec();
  } catch (const std::exception& failure) {
    std::cerr << "creel: " << failure.what() << '\n';
    return 1;
  }
}
