/*
 * Installs a file chooser hook that turns a request into a modal Qt save or open dialog and
 * returns the chosen path as UTF-8.
 */
#include "host/qt/qt_file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#include "host/file_chooser.h"

namespace creel::qt {

void InstallFileChooser(QWidget* window) {
  host::FileChooser::Set(
      [guard = QPointer<QWidget>(window)](const host::FileChooser::Request& request) {
        const QString title = QString::fromStdString(request.title);
        const QString filter = QString::fromStdString(request.filter);
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The documents location can be unknown or not yet created; the home folder then takes its
        // place.
        if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
        QString chosen;
        if (request.purpose == host::FileChooser::Purpose::kSave) {
          const QString suggested =
              QDir(folder).filePath(QString::fromStdString(request.suggestedName));
          chosen = QFileDialog::getSaveFileName(guard.data(), title, suggested, filter);
        } else {
          chosen = QFileDialog::getOpenFileName(guard.data(), title, folder, filter);
        }
        // A cancelled dialog gives a null QString, which becomes the empty text that FileChooser's
        // callers read as cancelled.
        return chosen.toStdString();
      });
}

}  // namespace creel::qt
