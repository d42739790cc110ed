// MainUI: the controller of the application's one screen. At its first frame it makes sure the
// save directory exists, reads the privacy-consent flag from "InitInfo.ini" and shows the consent
// panel until the notice has been accepted, puts the screen on display (host::Presenter), then
// starts the server link (Connect, which may block for its time limit). Afterwards it serves the
// screen's buttons: the four tabs, the two overlay toggles, the consent confirmation, the feedback
// form and the status panel's back button.
//
// The feedback tab tells the truth about the link: one line says whether it is connected and to
// which address, kept current by the link's connected and disconnected events; while it is not,
// 重新连接 (ClickReconnect) makes a new link, once, when asked (there is no reconnection of its
// own). A feedback sent is kept until a frame from the server confirms it; when none comes within
// confirmationLimitSeconds of the send (frame clock), or the link drops first, the status says
// so and the text comes back into the input, or, when something has been typed since, behind a
// button that offers it (ClickRestoreFeedback). The submit button is disabled while the input is
// empty or only white space. The server's address is the setting in "Settings.ini"
// (AppSettings, ServerSetting) when one is stored and usable, serverEndpoint otherwise.
//
// Ownership: the widget and panel fields point into the scene and are filled by the screen layout
// (screens/layout.h); MainUI owns none of them. It owns the server link (m_tcpClient) from the
// first Connect to its own end. Every INI store it uses lives for one handler call.
// Threads: main thread only (hooks and click handlers), except ConfirmationsQueued (any thread).
// The link's receiving threads reach this object only through the main-thread dispatcher, with
// at most one confirmation queued at a time however many frames arrive; what they queue does
// nothing once this object is gone.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/text.h"
#include "host/widgets.h"
#include "messaging/tcp/host_endpoint.h"

namespace creel::tcp {
class TcpClient;
}  // namespace creel::tcp

namespace creel {

class MainUI : public host::Component {
 public:
  MainUI();
  ~MainUI() override;

  host::SceneObject* panelList = nullptr;       // tab: the catch list (ListJob)
  host::SceneObject* panelAdd = nullptr;        // tab: adding a catch (AddPanelJob)
  host::SceneObject* panelChree = nullptr;      // tab: the third tab (push preference)
  host::SceneObject* panelPricy = nullptr;      // the privacy-consent panel
  host::SceneObject* panelRequire = nullptr;    // tab: the feedback form
  host::SceneObject* panelUser = nullptr;       // overlay toggled by ClickUserPanel
  host::SceneObject* panelPrecy = nullptr;      // overlay toggled by ClickPanelprecy
  host::TextInput* requireInput = nullptr;      // the feedback text
  host::SceneObject* backPanel = nullptr;       // the feedback status panel
  host::SceneObject* backBtn = nullptr;         // the status panel's back button (never read)
  host::TextLabel* backText = nullptr;          // the feedback status message
  host::SceneObject* tip = nullptr;             // hint: tick the box before confirming
  host::CheckBox* isAccept = nullptr;           // acceptance of the privacy notice
  host::TextLabel* title = nullptr;             // screen title, emptied on the very first start
  std::string path;                             // the save directory, set at the first frame
  std::shared_ptr<tcp::TcpClient> m_tcpClient;  // the server link, made by Connect

  // "address:port" of the feedback server when no usable address is stored in Settings.ini: the
  // build setting's address and port 7790 unless a test points it elsewhere.
  std::string serverEndpoint;
  // Finds the addresses of a server given by host name (tests put their own).
  tcp::Resolver resolver = tcp::SystemResolver();
  // How long a sent feedback waits for the server's confirmation, in frame-clock seconds.
  float confirmationLimitSeconds = 15.0F;

  // The link's state on the feedback tab, and what it offers (filled by the screen layout).
  host::TextLabel* linkState = nullptr;  // "已连接到 …", "未连接到反馈服务器", "正在连接…"
  host::Button* reconnectButton = nullptr;  // 重新连接 on the tab: shown while not connected
  host::Button* statusReconnectButton = nullptr;  // 重新连接 on the status panel, after a failure
  host::Button* applyButton = nullptr;            // the submit button: disabled while blank
  host::Button* restoreButton = nullptr;          // offers a text that was not confirmed
  host::TextLabel* privacyServer = nullptr;       // the privacy text's line naming the address

  // Consent confirmation.
  void ClickSure();
  // Tabs: each shows its panel and hides the other three, always in the order panelList,
  // panelAdd, panelChree, panelRequire.
  void ClickList();
  void ClickAdd();
  void ClickChree();
  void ClickRequire();
  // Overlay toggles: hidden when visible on screen (the panel and all its parents shown),
  // shown otherwise.
  void ClickUserPanel();
  void ClickPanelprecy();
  // Hides the feedback status panel.
  void ClickBackBtn();

  // The server link (screens/main_ui_link.cpp).
  // Sends the feedback text; the status panel then says "反馈发送中" when it went out,
  // kNotConnectedText (with 重新连接) when there was no link, and "反馈发送失败，请稍后再试" when
  // a connected link failed to take it. A text that went out waits for its confirmation.
  void ClickApplyFankui();
  void Connect();
  // Says "正在连接…" on the tab, puts that on screen, then runs Connect at the next frame, with
  // its time limit and its log lines as at start-up. Does nothing while an attempt waits.
  void ClickReconnect();
  // Puts the text that was not confirmed back into the input, in front of what is there.
  void ClickRestoreFeedback();
  // The "host:port" the next Connect uses: the stored setting when usable, else serverEndpoint.
  [[nodiscard]] std::string ServerEndpointInUse() const;
  // The address of the latest Connect ("" before the first).
  [[nodiscard]] const std::string& LinkEndpoint() const noexcept { return linkEndpoint_; }
  // The texts sent and not yet confirmed, oldest first.
  [[nodiscard]] std::size_t UnconfirmedCount() const noexcept { return unconfirmed_.size(); }
  // The text the restore button offers ("" when none).
  [[nodiscard]] const std::string& OfferedText() const noexcept { return offered_; }

  // The status texts of the link's new states.
  static constexpr const char* kUnconfirmedText =
      host::Tr("没有收到服务器的确认，反馈可能没有送达");
  static constexpr const char* kNotConnectedText = host::Tr("未连接到反馈服务器，反馈没有发出");
  static constexpr const char* kDisconnectedLine = host::Tr("未连接到反馈服务器");
  static constexpr const char* kConnectingLine = host::Tr("正在连接…");

  // Whether a text is empty or only white space (ASCII, no-break and ideographic spaces).
  [[nodiscard]] static bool IsBlank(std::string_view text) noexcept;
  // Sends requireInput's text as one feedback frame and empties the input. A failure is written
  // to the on-screen log, the input gets its text back and the result is false.
  [[nodiscard]] bool Send();

  // How many confirmations the link has queued for the main thread so far (for tests and tools).
  [[nodiscard]] std::uint64_t ConfirmationsQueued() const noexcept;

 protected:
  // The start-up sequence.
  void WhenFirstFrame() override;
  // Makes the submit button enabled only while the input holds more than white space.
  void WhenCreated() override;

 private:
  void ShowTab(host::SceneObject* shown);
  // The link (main_ui_link.cpp).
  void RefreshLinkState();
  void ShowStatus(const char* text, bool offerReconnect);
  // A frame from the server arrived: every text waiting is confirmed.
  void Confirmed();
  // The send `id` has had no answer for its time: it and every older one come back.
  void Unanswered(std::uint64_t id);
  // The link of Connect number `generation` dropped: its waiting texts come back.
  void LinkDropped(std::uint64_t generation);
  void GiveBack(std::string text);

  struct Unconfirmed {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;  // the Connect whose link it went out on
    std::string text;
  };
  std::deque<Unconfirmed> unconfirmed_;
  std::string offered_;
  std::string linkEndpoint_;
  std::uint64_t generation_ = 0;  // Connects so far
  std::uint64_t sends_ = 0;       // sends that went out so far
  bool connecting_ = false;       // a reconnect waits for its frame or runs
  // Held while this object lives; what the link queues checks it first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Shared by the link's received handler and the queued confirmation (main_ui_link.cpp).
  struct ConfirmationGate;
  std::shared_ptr<ConfirmationGate> confirmations_;
};

}  // namespace creel
