// MainUI: the controller of the application's one screen. At its first frame it makes sure the
// save directory exists, reads the privacy-consent flag from "InitInfo.ini" and shows the consent
// panel until the notice has been accepted, puts the screen on display (host::Presenter), then
// starts the server link (Connect, which may block for its time limit). Afterwards it serves the
// screen's buttons: the four tabs, the two overlay toggles, the consent confirmation, the feedback
// form and the status panel's back button.
//
// Ownership: the widget and panel fields point into the scene and are filled by the screen layout
// (screens/layout.h); MainUI owns none of them. It owns the server link (m_tcpClient) from the
// first Connect to its own end. Every INI store it uses lives for one handler call.
// Threads: main thread only (hooks and click handlers), except ConfirmationsQueued (any thread).
// The link's receiving threads reach this object only through the main-thread dispatcher, with
// at most one confirmation queued at a time however many frames arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/component.h"
#include "host/scene_object.h"
#include "host/widgets.h"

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

  // "address:port" of the feedback server; the build setting's address and port 7790 unless a
  // test points it elsewhere before the first frame.
  std::string serverEndpoint;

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
  // Sends the feedback text; the status panel then says "反馈发送中" when it went out and
  // "反馈发送失败，请稍后再试" when it did not.
  void ClickApplyFankui();
  void Connect();
  // Sends requireInput's text as one feedback frame and empties the input. A failure is written
  // to the on-screen log, the input gets its text back and the result is false.
  [[nodiscard]] bool Send();

  // How many confirmations the link has queued for the main thread so far (for tests and tools).
  [[nodiscard]] std::uint64_t ConfirmationsQueued() const noexcept;

 protected:
  // The start-up sequence.
  void WhenFirstFrame() override;

 private:
  void ShowTab(host::SceneObject* shown);

  // Shared by the link's received handler and the queued confirmation (main_ui_link.cpp).
  struct ConfirmationGate;
  std::shared_ptr<ConfirmationGate> confirmations_;
};

}  // namespace creel
