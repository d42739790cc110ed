// FileChooser: a process-wide hook that asks the person for a file to save to or to open, with a
// title, a suggested file name and a filter ("CSV 文件 (*.csv)"), each a fixed text named with
// host::Tr (the hook shows them in the reader's language). The program installs the hook
// (the Qt window: a file dialog); headless tests install their own answers. Without a hook,
// Installed() is false and Ask() answers the empty path.
//
// Ownership: the hook is a copy held by the process. Threads: main thread only (the hook may run
// a modal dialog, which runs the event loop while it waits).
#pragma once

#include <functional>
#include <string>

namespace creel::host {

class FileChooser {
 public:
  enum class Purpose { kSave, kOpen };

  struct Request {
    Purpose purpose = Purpose::kOpen;
    std::string title;          // the dialog's title
    std::string suggestedName;  // a file name (kSave) the person may change; may be empty
    std::string filter;         // e.g. "CSV 文件 (*.csv)"; empty: every file
  };

  // The chosen file's path, or the empty text when the person cancelled.
  using Hook = std::function<std::string(const Request&)>;

  // Replaces the hook; an empty function removes it.
  static void Set(Hook hook);
  [[nodiscard]] static bool Installed();
  // Runs the hook; the empty path without one. A hook that throws: its failure reaches the caller.
  [[nodiscard]] static std::string Ask(const Request& request);
};

}  // namespace creel::host
