#include "host/qt/qt_file_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

#include "host/file_chooser.h"
#include "host/qt/qt_translation.h"

namespace creel::qt {

bool DesktopPortalRuns() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"));
}

void FitFileDialog(QFileDialog& dialog, const QWidget* window) {
  if (window == nullptr) return;
  // Where the window is on screen (a dialog with the same geometry gets the same frame).
  const QRect area = window->isWindow() ? window->geometry()
                                        : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
  dialog.setMaximumSize(area.size());
  dialog.setMinimumSize(dialog.minimumSize().boundedTo(area.size()));
  if (area.width() <= kNarrowWidth) {
    // A phone-sized window: the dialog fills it. What would leave the list and the buttons no
    // room goes: the list of places, the captions before the fields and the view buttons.
    for (const char* part : {"sidebar", "lookInLabel", "fileNameLabel", "fileTypeLabel",
                             "listModeButton", "detailModeButton", "forwardButton"}) {
      if (auto* widget = dialog.findChild<QWidget*>(QLatin1String(part))) widget->hide();
    }
    for (auto* combo : dialog.findChildren<QComboBox*>()) {
      combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      combo->setMinimumContentsLength(4);
    }
    dialog.setGeometry(area);
    return;
  }
  const QSize size = dialog.sizeHint().boundedTo(area.size());
  dialog.resize(size);
  dialog.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void InstallFileChooser(QWidget* window) {
  host::FileChooser::Set(
      [guard = QPointer<QWidget>(window)](const host::FileChooser::Request& request) {
        // The title, the filter and the suggested name are named texts: drawn in the reader's
        // language.
        const QString title = Shown(request.title, nullptr);
        const QString filter = Shown(request.filter, nullptr);
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
        const bool save = request.purpose == host::FileChooser::Purpose::kSave;

        QFileDialog dialog(guard.data(), title, folder, filter);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!DesktopPortalRuns()) dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (save) dialog.selectFile(Shown(request.suggestedName, nullptr));
        FitFileDialog(dialog, guard.data());

        const QPointer<QWidget> focus = QApplication::focusWidget();
        const bool chosen = dialog.exec() == QDialog::Accepted;
        if (focus && focus->isVisible() && focus->isEnabled()) {
          // The window takes the keyboard back from the dialog, and the focus its old place.
          focus->window()->activateWindow();
          focus->setFocus(Qt::OtherFocusReason);
        }
        const QStringList files = dialog.selectedFiles();
        return chosen && !files.isEmpty() ? files.first().toStdString() : std::string();
      });
}

}  // namespace creel::qt
