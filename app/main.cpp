// creel: the catch log in its window. No options, no settings of its own: the data directories
// follow the desktop's conventions (see app/creel_app.h). One window per user: a second start
// brings the running window to the front and leaves (app/single_instance.h).
#include <QApplication>
#include <QWidget>
#include <exception>
#include <iostream>

#include "app/creel_app.h"
#include "app/single_instance.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("creel");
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
