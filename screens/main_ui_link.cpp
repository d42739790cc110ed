// The server link of the main screen: Connect (at the end of start-up), Send, the feedback form's
// submit handler, and the link's two handlers. Every failure of Connect and Send is written to the
// on-screen log through the process-wide logger; neither passes a failure on (Send reports it in
// its result, so that the form can say the feedback did not go out).
//
// Threads: Connect, Send and ClickApplyFankui run on the main thread. The received handler runs
// on the link's receiving thread and only queues the confirmation through the main-thread
// dispatcher; the confirmation itself runs at the next frame on the main thread. While one
// confirmation waits, further frames queue nothing: a server sending frames as fast as it can
// costs one queued callback, not one per frame.
#include <atomic>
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

// Shared by the received handler (receiving thread) and the queued callback (main thread), so that
// either may outlive the other.
struct MainUI::ConfirmationGate {
  std::atomic<bool> queued{false};      // a confirmation waits for its frame
  std::atomic<std::uint64_t> count{0};  // confirmations ever queued
};

MainUI::MainUI()
    : serverEndpoint(std::string(CREEL_SERVER_ADDRESS) + ":7790"),
      confirmations_(std::make_shared<ConfirmationGate>()) {}

std::uint64_t MainUI::ConfirmationsQueued() const noexcept {
  return confirmations_->count.load(std::memory_order_relaxed);
}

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
    m_tcpClient->AddReceivedHandler([this, gate = confirmations_](
                                        tcp::TcpClient& /*client*/,
                                        std::span<const std::uint8_t> /*payload*/) {
      if (gate->queued.exchange(true, std::memory_order_acq_rel)) return;  // one already waits
      try {
        Loom::QueueOnMainThread([this, gate] {
          // Cleared first: a frame that arrives while this runs confirms again at a later frame.
          gate->queued.store(false, std::memory_order_release);
          ShowConfirmation(*this);
        });
      } catch (...) {
        gate->queued.store(false, std::memory_order_release);  // nothing waits: let the next try
        throw;
      }
      gate->count.fetch_add(1, std::memory_order_relaxed);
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

bool MainUI::Send() {
  host::TextInput* input = nullptr;
  std::string text;
  try {
    input = &Required(requireInput, "MainUI.requireInput");
    text = input->Text();
    input->SetText("");
    const std::vector<std::uint8_t> payload =
        EncodeTool::EncodeMsg(SocketMsg(kFeedbackOpCode, kFeedbackSubCode, Value::Text(text)));
    if (!m_tcpClient) throw tcp::TcpError(tcp::texts::kNoFraming, "creel::MainUI::Send");
    m_tcpClient->Send(payload);
    return true;
  } catch (const std::exception& e) {
    // What the person wrote is not lost with the frame: they can send it again.
    if (input != nullptr) input->SetText(std::move(text));
    std::shared_ptr<CallbackLogger> logger =
        m_tcpClient && m_tcpClient->Logger() ? m_tcpClient->Logger() : ScreenLog::Logger();
    if (logger) logger->Exception(e);
    return false;
  }
}

void MainUI::ClickApplyFankui() {
  const bool sent = Send();
  Required(backPanel, "MainUI.backPanel").SetShown(true);
  Required(backText, "MainUI.backText").SetText(sent ? "反馈发送中" : "反馈发送失败，请稍后再试");
}

}  // namespace creel
