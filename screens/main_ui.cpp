/*
 * Runs the main screen's start-up and its panel buttons. The first frame sets path, decides on the
 * consent panel and presents the screen before it connects. ClickSure stores the consent that the
 * next start reads back, and needs the path from that first frame. The tab buttons all go through
 * ShowTab.
 */
#include "screens/main_ui.h"

#include <filesystem>
#include <stdexcept>

#include "host/platform.h"
#include "screens/required.h"
#include "storage/ini/ini_parser.h"

namespace creel {
namespace {
using screens_detail::Required;

constexpr const char* kInitInfoFile = "/InitInfo.ini";
constexpr const char* kInfoSection = "info";
// Reading and writing share this spelling; changing it would make consents already stored read as
// not given.
constexpr const char* kPrivacyKey = "isPriacy";
}  // namespace

void MainUI::WhenFirstFrame() {
  path = host::Paths::PersistentData() + "/Save";
  // The directory is missing only on a first start, and only then is the title emptied.
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(path);
    Required(title, "MainUI.title").SetText("");
  }
  INIParser ini;
  ini.Open(path + kInitInfoFile);
  // A missing flag counts as not accepted, so the panel is shown.
  const bool accepted = ini.ReadValue(kInfoSection, kPrivacyKey, false);
  Required(panelPricy, "MainUI.panelPricy").SetShown(!accepted);
  // Nothing was written: the store is dropped without being closed.
  // The connect may hold the main thread for its whole time limit: what is decided so far (the
  // consent panel, the title, the link's line saying it connects) goes on screen first.
  connecting_ = true;
  RefreshLinkState();
  host::Presenter::Present();
  connecting_ = false;
  Connect();
}

void MainUI::ClickSure() {
  if (!Required(isAccept, "MainUI.isAccept").IsOn()) {
    Required(tip, "MainUI.tip").SetShown(true);
    return;
  }
  if (path.empty())
    throw std::logic_error("the save directory is not known before the first frame");
  INIParser ini;
  ini.Open(path + kInitInfoFile);
  ini.WriteValue(kInfoSection, kPrivacyKey, true);
  ini.Close();
  // Hidden only after the flag is stored, so an exception on the way leaves the consent panel up.
  Required(panelPricy, "MainUI.panelPricy").SetShown(false);
}

// The four panels are resolved before one is switched. They are compared by address, so a pointer
// that matches none of them hides all four.
void MainUI::ShowTab(host::SceneObject* shown) {
  host::SceneObject& list = Required(panelList, "MainUI.panelList");
  host::SceneObject& add = Required(panelAdd, "MainUI.panelAdd");
  host::SceneObject& chree = Required(panelChree, "MainUI.panelChree");
  host::SceneObject& require = Required(panelRequire, "MainUI.panelRequire");
  list.SetShown(shown == &list);
  add.SetShown(shown == &add);
  chree.SetShown(shown == &chree);
  require.SetShown(shown == &require);
}

void MainUI::ClickList() { ShowTab(panelList); }
void MainUI::ClickAdd() { ShowTab(panelAdd); }
void MainUI::ClickChree() { ShowTab(panelChree); }
void MainUI::ClickRequire() { ShowTab(panelRequire); }

void MainUI::ClickUserPanel() {
  host::SceneObject& panel = Required(panelUser, "MainUI.panelUser");
  panel.SetShown(!panel.IsVisible());
}

void MainUI::ClickPanelprecy() {
  host::SceneObject& panel = Required(panelPrecy, "MainUI.panelPrecy");
  panel.SetShown(!panel.IsVisible());
}

void MainUI::ClickBackBtn() { Required(backPanel, "MainUI.backPanel").SetShown(false); }

}  // namespace creel
