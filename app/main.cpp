// creel: the catch log in its window. No options, no settings of its own: the data directories
// follow the desktop's conventions (see app/creel_app.h).
#include <QApplication>
#include <exception>
#include <iostream>

#include "app/creel_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("creel");
  try {
    creel::app::ApplyLook(application);
    creel::app::CreelWindow window(creel::app::DefaultDataDirs());
    window.Start();
    return QApplication::exec();
  } catch (const std::exception& failure) {
    std::cerr << "creel: " << failure.what() << '\n';
    return 1;
  }
}
