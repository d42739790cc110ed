/*
 * Maps each style role to the fixed lowercase name that a style sheet selects on.
 */
#include "host/view_props.h"

namespace creel::host {

std::string_view RoleName(Role role) noexcept {
  // Has no default case, so a compiler that checks enum switches can report a role without a name.
  // The views point at string literals and stay valid for the whole run.
  switch (role) {
    case Role::None:
      return {};
    case Role::Screen:
      return "screen";
    case Role::TopBar:
      return "topbar";
    case Role::TabBar:
      return "tabbar";
    case Role::Tab:
      return "tab";
    case Role::Icon:
      return "icon";
    case Role::Title:
      return "title";
    case Role::Heading:
      return "heading";
    case Role::Caption:
      return "caption";
    case Role::Muted:
      return "muted";
    case Role::Warning:
      return "warning";
    case Role::Card:
      return "card";
    case Role::ListRow:
      return "listrow";
    case Role::Name:
      return "name";
    case Role::Weight:
      return "weight";
    case Role::Primary:
      return "primary";
    case Role::Flat:
      return "flat";
    case Role::Avatar:
      return "avatar";
    case Role::Log:
      return "log";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

}  // namespace creel::host
