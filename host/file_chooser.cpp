#include "host/file_chooser.h"

#include <utility>

namespace creel::host {
namespace {

FileChooser::Hook& TheHook() {
  static FileChooser::Hook hook;
  return hook;
}

}  // namespace

void FileChooser::Set(Hook hook) { TheHook() = std::move(hook); }

bool FileChooser::Installed() { return static_cast<bool>(TheHook()); }

std::string FileChooser::Ask(const Request& request) {
  // A copy, so that a hook that replaces itself while it runs stays alive to the end.
  const Hook hook = TheHook();
  return hook ? hook(request) : std::string();
}

}  // namespace creel::host
