// The Qt form of host::FileChooser: a file dialog over the window. A save suggestion lands in the
// person's documents folder; the dialog asks before it replaces an existing file.
//
// Ownership: the installed hook holds a guarded pointer to the window (QPointer): once the window
// is gone the dialog opens without a parent. Threads: main (GUI) thread only.
#pragma once

class QWidget;

namespace creel::qt {

// Installs the hook of host::FileChooser, the dialogs parented to `window` (may be nullptr).
void InstallFileChooser(QWidget* window);

}  // namespace creel::qt
