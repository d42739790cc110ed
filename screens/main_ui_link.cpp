// The server link of the main screen: Connect (at the end of start-up, and again on request),
// Send, the feedback form's submit handler, the link's handlers, the link's state line and the
// wait for the server's confirmation. Every failure of Connect and Send is written to the
// on-screen log through the process-wide logger; neither passes a failure on (Send reports it in
// its result, so that the form can say the feedback did not go out).
//
// Threads: Connect, Send and the click handlers run on the main thread. The received and
// disconnected handlers run on the link's receiving thread and only queue work through the
// main-thread dispatcher, which runs it at a later frame on the main thread. While one
// confirmation waits, further frames queue nothing: a server sending frames as fast as it can
// costs one queued callback, not one per frame.
#include <algorithm>
#include <any>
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
#include "host/platform.h"
#include "host/text.h"
#include "messaging/encode_tool.h"
#include "messaging/my_tcp_plugin.h"
#include "messaging/socket_msg.h"
#include "messaging/tcp/tcp_client.h"
#include "screens/app_settings.h"
#include "screens/main_ui.h"
#include "screens/required.h"

namespace creel {
namespace {

using screens_detail::Required;

constexpr int kConnectTimeoutMilliseconds = 5000;
constexpr std::int32_t kFeedbackOpCode = 1;
constexpr std::int32_t kFeedbackSubCode = 1;

void SetShown(host::Button* button, bool shown) {
  if (button != nullptr) button->Owner().SetShown(shown);
}

// The host part of "host:port".
std::string_view HostOf(std::string_view endpoint) {
  return endpoint.substr(0, endpoint.rfind(':'));
}

}  // namespace

// Shared by the received handler (receiving thread) and the queued callback (main thread), so that
// either may outlive the other.
struct MainUI::ConfirmationGate {
  std::atomic<bool> queued{false};      // a confirmation waits for its frame
  std::atomic<std::uint64_t> count{0};  // confirmations ever queued
};

MainUI::MainUI()
    : serverEndpoint(std::string(CREEL_SERVER_ADDRESS) + ":" +
                     std::to_string(ServerSetting::kDefaultPort)),
      confirmations_(std::make_shared<ConfirmationGate>()) {}

std::uint64_t MainUI::ConfirmationsQueued() const noexcept {
  return confirmations_->count.load(std::memory_order_relaxed);
}

// The link's receiving thread must be gone before the screen it reports to; what it queued finds
// this object gone and does nothing.
MainUI::~MainUI() {
  alive_.reset();
  if (m_tcpClient) m_tcpClient->Dispose();
}

bool MainUI::IsBlank(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      at += 1;
    } else if (text.substr(at, 2) == "\xC2\xA0") {  // U+00A0 no-break space
      at += 2;
    } else if (text.substr(at, 3) == "\xE3\x80\x80") {  // U+3000 ideographic space
      at += 3;
    } else {
      return false;
    }
  }
  return true;
}

std::string MainUI::ServerEndpointInUse() const {
  if (path.empty()) return serverEndpoint;
  AppSettings::ReadProblem problem = AppSettings::ReadProblem::None;
  const std::optional<std::string> stored =
      AppSettings(path).ReadText(ServerSetting::kSection, ServerSetting::kKey, problem);
  if (!stored) return serverEndpoint;
  std::string why;
  return ServerSetting::Normalize(*stored, why).value_or(serverEndpoint);
}

void MainUI::Connect() {
  const std::shared_ptr<CallbackLogger> logger = ScreenLog::Logger();
  const std::uint64_t generation = ++generation_;
  const std::weak_ptr<int> alive = alive_;
  try {
    if (m_tcpClient) m_tcpClient->Dispose();  // never fails
    linkEndpoint_ = ServerEndpointInUse();
    if (privacyServer != nullptr) {
      privacyServer->SetText(
          host::TrArgs("现在使用的反馈服务器：%1（可以在“设置”页更改）。", {linkEndpoint_}));
    }
    m_tcpClient = std::make_shared<tcp::TcpClient>();
    m_tcpClient->AddConnectedHandler([this](tcp::TcpClient& /*client*/) {
      host::ConsoleLog::Info("connect success");
      RefreshLinkState();  // on the main thread, inside Connect
    });
    m_tcpClient->AddReceivedHandler([this, alive, gate = confirmations_](
                                        tcp::TcpClient& /*client*/,
                                        std::span<const std::uint8_t> /*payload*/) {
      if (gate->queued.exchange(true, std::memory_order_acq_rel)) return;  // one already waits
      try {
        Loom::QueueOnMainThread([this, alive, gate] {
          // Cleared first: a frame that arrives while this runs confirms again at a later frame.
          gate->queued.store(false, std::memory_order_release);
          if (alive.lock()) Confirmed();
        });
      } catch (...) {
        gate->queued.store(false, std::memory_order_release);  // nothing waits: let the next try
        throw;
      }
      gate->count.fetch_add(1, std::memory_order_relaxed);
    });
    m_tcpClient->AddDisconnectedHandler([this, alive, generation](tcp::TcpClient& /*client*/) {
      if (alive.expired()) return;
      Loom::QueueOnMainThread([this, alive, generation] {
        if (alive.lock()) LinkDropped(generation);
      });
    });
    tcp::TcpConfig config;
    config.UsePlugins().SetLogger(logger).AddPlugin<MyTcpPlugin>();
    // A dotted address goes to the link as it always has; a host name is looked up within the
    // connect's time limit.
    if (tcp::IsIpv4Text(HostOf(linkEndpoint_))) {
      config.SetRemoteEndpoint(linkEndpoint_);
    } else {
      config.SetRemoteHost(linkEndpoint_, resolver);
    }
    config.SetFramingFactory(tcp::FixedHeaderFramingFactory());
    m_tcpClient->Setup(std::move(config));
    m_tcpClient->Connect(kConnectTimeoutMilliseconds);
  } catch (const std::exception& e) {
    if (logger) logger->Exception(e);
  }
  RefreshLinkState();
}

void MainUI::ClickReconnect() {
  if (connecting_) return;
  connecting_ = true;
  RefreshLinkState();
  const std::weak_ptr<int> alive = alive_;
  try {
    // At the next frame, so that the click has returned; the line goes on screen before the
    // attempt blocks the main thread.
    Loom::QueueOnMainThread([this, alive] {
      if (!alive.lock()) return;
      try {
        host::Presenter::Present();
      } catch (...) {
        connecting_ = false;
        RefreshLinkState();
        throw;
      }
      connecting_ = false;
      Connect();
    });
  } catch (...) {
    connecting_ = false;
    RefreshLinkState();
    throw;
  }
}

void MainUI::RefreshLinkState() {
  const bool connected = m_tcpClient && m_tcpClient->IsConnected();
  if (linkState != nullptr) {
    if (connecting_) {
      linkState->SetText(kConnectingLine);
    } else if (connected) {
      // A host name: the address it led to as well.
      if (const std::string& address = m_tcpClient->RemoteAddress();
          address != HostOf(linkEndpoint_)) {
        linkState->SetText(host::TrArgs("已连接到 %1（%2）", {linkEndpoint_, address}));
      } else {
        linkState->SetText(host::TrArgs("已连接到 %1", {linkEndpoint_}));
      }
    } else {
      linkState->SetText(kDisconnectedLine);
    }
  }
  SetShown(reconnectButton, !connected && !connecting_);
  if (connected || connecting_) SetShown(statusReconnectButton, false);
}

void MainUI::WhenCreated() {
  if (applyButton == nullptr || requireInput == nullptr) return;
  applyButton->SetEnabledWhen([input = requireInput] { return !IsBlank(input->Text()); });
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

void MainUI::ShowStatus(const char* text, bool offerReconnect) {
  Required(backPanel, "MainUI.backPanel").SetShown(true);
  Required(backText, "MainUI.backText").SetText(text);
  SetShown(statusReconnectButton, offerReconnect);
}

void MainUI::ClickApplyFankui() {
  const bool wasConnected = m_tcpClient && m_tcpClient->IsConnected();
  const std::string text = Required(requireInput, "MainUI.requireInput").Text();
  const bool sent = Send();
  const bool connected = m_tcpClient && m_tcpClient->IsConnected();
  if (sent) {
    ShowStatus(host::Tr("反馈发送中"), false);
    const std::uint64_t id = ++sends_;
    unconfirmed_.push_back({id, generation_, text});
    const std::weak_ptr<int> alive = alive_;
    Loom::QueueOnMainThread(
        [this, alive](const std::any& param) {
          if (alive.lock()) Unanswered(std::any_cast<std::uint64_t>(param));
        },
        id, confirmationLimitSeconds);
  } else if (!wasConnected) {
    ShowStatus(kNotConnectedText, !connecting_);
  } else {
    ShowStatus(host::Tr("反馈发送失败，请稍后再试"), !connected && !connecting_);
  }
  RefreshLinkState();
}

void MainUI::Confirmed() {
  unconfirmed_.clear();
  // Any frame confirms the feedback, but only while the feedback form is on screen.
  if (!Required(panelRequire, "MainUI.panelRequire").IsVisible()) return;
  Required(backText, "MainUI.backText").SetText(host::Tr("反馈已成功发送"));
  Required(backPanel, "MainUI.backPanel").SetShown(true);
  SetShown(statusReconnectButton, false);
}

void MainUI::Unanswered(std::uint64_t id) {
  const auto last = std::find_if(unconfirmed_.begin(), unconfirmed_.end(),
                                 [id](const Unconfirmed& u) { return u.id == id; });
  if (last == unconfirmed_.end()) return;  // confirmed, or already given back
  std::string texts;
  for (auto it = unconfirmed_.begin(); it != std::next(last); ++it) {
    if (!texts.empty()) texts += "\n";
    texts += it->text;
  }
  unconfirmed_.erase(unconfirmed_.begin(), std::next(last));
  GiveBack(std::move(texts));
}

void MainUI::LinkDropped(std::uint64_t generation) {
  RefreshLinkState();
  std::string texts;
  bool any = false;
  for (auto it = unconfirmed_.begin(); it != unconfirmed_.end();) {
    if (it->generation != generation) {
      ++it;
      continue;
    }
    if (any) texts += "\n";
    texts += it->text;
    any = true;
    it = unconfirmed_.erase(it);
  }
  if (any) GiveBack(std::move(texts));
}

void MainUI::GiveBack(std::string text) {
  host::TextInput& input = Required(requireInput, "MainUI.requireInput");
  if (input.Text().empty()) {
    input.SetText(std::move(text));
  } else {
    // Never over what has been typed since: a button offers it.
    offered_ = offered_.empty() ? std::move(text) : offered_ + "\n" + text;
    SetShown(restoreButton, true);
  }
  const bool connected = m_tcpClient && m_tcpClient->IsConnected();
  ShowStatus(kUnconfirmedText, !connected && !connecting_);
}

void MainUI::ClickRestoreFeedback() {
  SetShown(restoreButton, false);
  if (offered_.empty()) return;
  host::TextInput& input = Required(requireInput, "MainUI.requireInput");
  std::string text = std::move(offered_);
  offered_.clear();
  if (!input.Text().empty()) text += "\n" + input.Text();
  input.SetText(std::move(text));
}

}  // namespace creel
