// What a screen reader learns of the view's widgets beyond Qt's own accessibility: the bottom
// navigation is a page tab list whose tabs are page tabs, the current one selected; an overlay is
// a modal dialog named by its heading; a toggle button is a radio button (checked while its
// choice is in force), and a row of toggles is their group.
//
// The view marks its widgets with dynamic properties ("role", "current", "overlay", "toggle");
// the interfaces read them each time they are asked, so a property changed later shows.
// Ownership: Qt's accessibility cache owns the interfaces it makes through the factory.
// Threads: GUI thread only.
#pragma once

class QObject;
class QWidget;

namespace creel::qt {

// Installs the factory once per process (later calls do nothing).
void InstallAccessibility();

// Tells the screen reader that a tab button's "current" property changed (its selected state).
void NotifySelectedChanged(QWidget& tab);

}  // namespace creel::qt
