/*
 * Shows and hides the confirmation panel; only a choice also rewrites its message, so a panel
 * reopened later still carries the last text.
 */
#include "screens/career_panel.h"

#include "host/text.h"
#include "screens/required.h"

namespace creel {
using screens_detail::Required;

void CareerPanel::Clicksure(bool flag) {
  Required(panelsure, "CareerPanel.panelsure").SetShown(true);
  Required(sol, "CareerPanel.sol")
      .SetText(flag ? host::Tr("个性化推送已打开") : host::Tr("个性化推送已关闭"));
}

void CareerPanel::ShowPanel(bool gla) {
  Required(panelsure, "CareerPanel.panelsure").SetShown(gla);
}

}  // namespace creel
