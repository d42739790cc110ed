// LogTransfer: export and import of the catch log from the user panel ("我的").
//
// Export (CSV or JSON): asks for a file to save to (host::FileChooser), writes every record to it
// atomically (logbook/catch_export.h) and says where it wrote and how many records. An empty log
// says so without asking; a cancelled dialog says so; a failure says why.
// Import (CSV in the export's format): asks for a file to open, reads and checks all of it
// (logbook/catch_import.h), then shows the confirmation card that says how many catches it will
// add; only the confirmation appends them, after the highest stored number, in one save (all or
// none). A bad file is refused with the number of its first bad line and why; the log is then
// left as it was. The status line says what happened, in one line.
// Each time the panel is shown, the status line and the confirmation card start hidden and a
// pending import is dropped.
//
// Ownership: the fields point into the scene (filled by the screen layout). The component owns
// the rows of a pending import (bounded by the import's file size limit) until it is confirmed,
// cancelled or the panel is hidden.
// Threads: main thread only (the file dialog runs the event loop while it waits).
#pragma once

#include <string>
#include <vector>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "logbook/catch_log.h"

namespace creel {

class RecordsPanel;

class LogTransfer : public host::Component {
 public:
  std::string path;  // the save directory, set when the component is created
  host::TextLabel* statusText = nullptr;
  host::SceneObject* confirmCard = nullptr;
  host::TextLabel* confirmText = nullptr;
  RecordsPanel* records = nullptr;  // refreshed after an import; may be nullptr

  void ExportCsv();
  void ExportJson();
  // Asks for a file and checks it; on success shows the confirmation card.
  void ChooseImport();
  // Appends the pending rows; whether anything was added.
  bool ConfirmImport();
  void CancelImport();

  [[nodiscard]] std::size_t PendingRows() const noexcept { return pending_.size(); }

 protected:
  void WhenCreated() override;
  void WhenEnabled() override;
  void WhenDisabled() override;

 private:
  void Export(bool json);
  void Say(const std::string& text);

  std::vector<logbook::NewCatch> pending_;
};

}  // namespace creel
