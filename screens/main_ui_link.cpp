// The server link of the main screen. Until the TCP link lands, Connect makes no connection and
// Send only takes the feedback text out of its input.
#include <string>

#include "screens/main_ui.h"
#include "screens/required.h"

namespace creel {

MainUI::MainUI() : serverEndpoint(std::string(CREEL_SERVER_ADDRESS) + ":7790") {}

MainUI::~MainUI() = default;

void MainUI::Connect() {}

void MainUI::Send() {
  host::TextInput& input = screens_detail::Required(requireInput, "MainUI.requireInput");
  const std::string text = input.Text();
  input.SetText("");
  (void)text;
}

void MainUI::ClickApplyFankui() {
  Send();
  screens_detail::Required(backPanel, "MainUI.backPanel").SetShown(true);
  screens_detail::Required(backText, "MainUI.backText").SetText("反馈发送中");
}

}  // namespace creel
