// The Qt form of host::FileChooser: a file dialog over the window. Where a desktop portal runs
// (org.freedesktop.portal.Desktop on the session bus) it is the platform's own dialog, through
// Qt's native dialogs; otherwise Qt's own dialog, fitted to the window: no wider or taller than
// it, centred over it, and filling it on a narrow (phone-sized) window, without its side bar. A
// save suggestion lands in the person's documents folder; the dialog asks before it replaces an
// existing file. The keyboard focus goes back where it was when the dialog closes.
//
// Ownership: the installed hook holds a guarded pointer to the window (QPointer): once the window
// is gone the dialog opens without a parent. Threads: main (GUI) thread only.
#pragma once

class QFileDialog;
class QWidget;

namespace creel::qt {

// Installs the hook of host::FileChooser, the dialogs parented to `window` (may be nullptr).
void InstallFileChooser(QWidget* window);

// Whether a desktop portal answers on the session bus (the platform's dialogs go through it).
[[nodiscard]] bool DesktopPortalRuns();

// Sizes and places Qt's own file dialog to fit over `window` (see above); nothing without one.
// Windows up to kNarrowWidth logical pixels wide count as narrow.
inline constexpr int kNarrowWidth = 600;
void FitFileDialog(QFileDialog& dialog, const QWidget* window);

}  // namespace creel::qt
