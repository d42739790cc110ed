// ChooserAnswers: the file chooser's answers in a test, as a person would give them in the dialog:
// each request takes the next name of `answers` (the empty path, a cancel, once they run out), and
// every request is kept in `asked`. Installed from construction until the object goes; the real
// window installs its own dialogs when it is made, so a window test calls Install() again after.
// Ownership: the process-wide hook points at this object while it lives.
// Threads: the main thread (the hook runs where the chooser is asked, on the main thread).
#pragma once

#include <string>
#include <vector>

#include "host/file_chooser.h"

namespace creel::testing {

class ChooserAnswers {
 public:
  ChooserAnswers() { Install(); }
  ~ChooserAnswers() { host::FileChooser::Set({}); }
  ChooserAnswers(const ChooserAnswers&) = delete;
  ChooserAnswers& operator=(const ChooserAnswers&) = delete;

  // Puts these answers in place of whatever hook is installed.
  void Install() {
    host::FileChooser::Set([this](const host::FileChooser::Request& request) {
      asked.push_back(request);
      if (answers.empty()) return std::string();
      std::string next = answers.front();
      answers.erase(answers.begin());
      return next;
    });
  }
  // What each request was for, in order.
  [[nodiscard]] std::vector<host::FileChooser::Purpose> Purposes() const {
    std::vector<host::FileChooser::Purpose> purposes;
    for (const host::FileChooser::Request& request : asked) purposes.push_back(request.purpose);
    return purposes;
  }

  std::vector<std::string> answers;
  std::vector<host::FileChooser::Request> asked;
};

}  // namespace creel::testing
