// The server link of the main screen: Connect (at the end of start-up), Send, the feedback form's
// submit handler, and the link's two handlers. Every failure of Connect and Send is written to the
// on-screen log through the process-wide logger; neither passes a failure on.
//
// Threads: Connect, Send and ClickApplyFankui run on the main thread. The received handler runs
// on the link's receiving thread and only queues the confirmation through the main-thread
// dispatcher; the confirmation itself runs at the next frame on the main thread.
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/loom.h"
#include "diagnostics/screen_log.h"
#include "host/console_log.h"
#include "messaging/encode_tool.h"
#include "messaging/my_tcp_plugin.h"
#include "messaging/socket_msg.h"
#include "messaging/tcp/tcp_client.h"
#include "screens/main_ui.h"
#include "screens/required.h"

namespace creel {
namespace {

using screens_detail::Required;

constexpr int kConnectTimeoutMilliseconds = 5000;
constexpr std::int32_t kFeedbackOpCode = 1;
constexpr std::int32_t kFeedbackSubCode = 1;

// Main thread, at the frame after a reply arrived: any frame from the server confirms the
// feedback, but only while the feedback form is on screen.
void ShowConfirmation(MainUI& ui) {
  if (!Required(ui.panelRequire, "MainUI.panelRequire").IsVisible()) return;
  Required(ui.backText, "MainUI.backText").SetText("反馈已成功发送");
  Required(ui.backPanel, "MainUI.backPanel").SetShown(true);
}

}  // namespace

MainUI::MainUI() : serverEndpoint(std::string(CREEL_SERVER_ADDRESS) + ":7790") {}

// The link's receiving thread must be gone before the screen it reports to.
MainUI::~MainUI() {
  if (m_tcpClient) m_tcpClient->Dispose();
}

void MainUI::Connect() {
  const std::shared_ptr<CallbackLogger> logger = ScreenLog::Logger();
  try {
    if (m_tcpClient) m_tcpClient->Dispose();  // never fails
    m_tcpClient = std::make_shared<tcp::TcpClient>();
    m_tcpClient->AddConnectedHandler(
        [](tcp::TcpClient& /*client*/) { host::ConsoleLog::Info("connect success"); });
    m_tcpClient->AddReceivedHandler(
        [this](tcp::TcpClient& /*client*/, std::span<const std::uint8_t> /*payload*/) {
          Loom::QueueOnMainThread([this] { ShowConfirmation(*this); });
        });
    tcp::TcpConfig config;
    config.UsePlugins()
        .SetLogger(logger)
        .AddPlugin<MyTcpPlugin>()
        .SetRemoteEndpoint(serverEndpoint)
        .SetFramingFactory(tcp::FixedHeaderFramingFactory());
    m_tcpClient->Setup(std::move(config));
    m_tcpClient->Connect(kConnectTimeoutMilliseconds);
  } catch (const std::exception& e) {
    if (logger) logger->Exception(e);
  }
}

void MainUI::Send() {
  try {
    host::TextInput& input = Required(requireInput, "MainUI.requireInput");
    const std::string text = input.Text();
    input.SetText("");
    const std::vector<std::uint8_t> payload =
        EncodeTool::EncodeMsg(SocketMsg(kFeedbackOpCode, kFeedbackSubCode, Value::Text(text)));
    if (!m_tcpClient) throw tcp::TcpError(tcp::texts::kNoFraming, "creel::MainUI::Send");
    m_tcpClient->Send(payload);
  } catch (const std::exception& e) {
    std::shared_ptr<CallbackLogger> logger =
        m_tcpClient && m_tcpClient->Logger() ? m_tcpClient->Logger() : ScreenLog::Logger();
    if (logger) logger->Exception(e);
  }
}

void MainUI::ClickApplyFankui() {
  Send();
  Required(backPanel, "MainUI.backPanel").SetShown(true);
  Required(backText, "MainUI.backText").SetText("反馈发送中");
}

}  // namespace creel
