#include "screens/layout.h"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "diagnostics/screen_log.h"
#include "host/platform.h"
#include "host/text.h"
#include "screens/app_settings.h"
#include "screens/auto_backup.h"
#include "screens/history_job.h"
#include "screens/log_transfer.h"
#include "screens/records_panel.h"
#include "screens/server_setting_panel.h"
#include "storage/sqlite/test_db.h"

namespace creel {
namespace {

// Takes the consent hint away at the first frame after the box is ticked (MainUI only ever
// shows it, when the confirmation finds the box not ticked).
class ConsentHint final : public host::Component {
 public:
  host::CheckBox* box = nullptr;
  host::SceneObject* hint = nullptr;
  void EachFrame() override {
    if (box != nullptr && hint != nullptr && box->IsOn() && hint->IsShown()) {
      hint->SetShown(false);
    }
  }
};

using host::Align;
using host::Layout;
using host::Role;
using host::ViewProps;

host::SceneObject& Object(host::SceneObject& parent, std::string name, ViewProps props = {}) {
  host::SceneObject& object = parent.CreateChild(std::move(name));
  object.SetProps(std::move(props));
  return object;
}

host::TextLabel& Label(host::SceneObject& parent, std::string name, std::string text,
                       ViewProps props = {}) {
  return Object(parent, std::move(name), std::move(props))
      .SetWidget<host::TextLabel>(std::move(text));
}

host::TextInput& Input(host::SceneObject& parent, std::string name, std::string placeholder,
                       ViewProps props = {}) {
  return Object(parent, std::move(name), std::move(props))
      .SetWidget<host::TextInput>(std::move(placeholder));
}

host::Button& AddButton(host::SceneObject& parent, std::string name, std::string caption,
                        ViewProps props = {}) {
  return Object(parent, std::move(name), std::move(props))
      .SetWidget<host::Button>(std::move(caption));
}

// One catch as a list shows it, hidden until filled: the date, the name (eliding) and the weight,
// read as one item ("date, name, weight").
host::SceneObject& CatchRow(host::SceneObject& parent, const std::string& name) {
  host::SceneObject& row =
      Object(parent, name, {.layout = Layout::Row, .role = Role::ListRow, .read_as_row = true});
  Label(row, name + "Date", "", {.role = Role::Muted});
  Label(row, name + "Name", "", {.role = Role::Name, .stretch = 1, .elide = true});
  Label(row, name + "Weight", "", {.role = Role::Weight, .align = Align::Right});
  row.SetShown(false);
  return row;
}

constexpr const char* kConsentNotice = host::Tr(
    "欢迎使用渔获日志！使用前请阅读并同意隐私政策：你的渔获记录只保存在这台设备上。"
    "应用每次启动都会连接反馈服务器，服务器因此能看到这台设备的网络地址。"
    "你在“反馈”页提交的文字会连同发送时间和你的网络地址保存在服务器上。"
    "与服务器的连接没有加密。");

constexpr const char* kPrivacyText = host::Tr(
    "1. 你记录的渔获（鱼名、重量和日期）只保存在这台设备的应用数据目录中，不会上传。\n"
    "2. 应用每次启动都会连接反馈服务器，即使你不提交反馈。服务器因此能看到这台设备的网络地址。\n"
    "3. 你在“反馈”页提交的文字会发送到反馈服务器，"
    "服务器保存每条反馈的文字、收到的时间和发送者的网络地址。\n"
    "4. 与反馈服务器的连接没有加密：同一网络中的其他人可能看到你提交的文字。\n"
    "5. 个性化推送的选择只在本次使用中显示，不会保存，也不会发送。\n"
    "6. 删除应用的数据目录即可清除这台设备上的全部记录。");

// The most characters a person can type into the catch inputs (the list shows no more of a
// stored name or weight either).
constexpr std::size_t kMaxNameCharacters = 200;
constexpr std::size_t kMaxWeightCharacters = 200;
constexpr std::size_t kMaxTipsCharacters = 1000;

// For each row, a button on a hidden object that a click, a tap or Enter on the row clicks: the
// row stands for it on screen.
template <std::size_t N>
void BuildRowOpeners(host::SceneObject& parent, const std::string& holder,
                     const std::string& prefix, const std::array<host::SceneObject*, N>& rows,
                     std::array<host::Button*, N>& openers) {
  host::SceneObject& hidden = Object(parent, holder);
  for (std::size_t i = 0; i < N; ++i) {
    openers[i] = &AddButton(hidden, prefix + std::to_string(i), host::Tr("打开"));
    rows[i]->EditProps([button = openers[i]](ViewProps& props) { props.activate = button; });
  }
  hidden.SetShown(false);
}

// Top bar: the user panel button, the app's name with the title under it, the privacy button.
void BuildTopBar(host::SceneObject& root, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& bar = Object(root, "topBar", {.layout = Layout::Row, .role = Role::TopBar});
  screen.btnUser = &AddButton(bar, "btnUser", host::Tr("我的"),
                              {.role = Role::Icon, .accessible_name = host::Tr("我的渔获日志")});
  host::SceneObject& titles =
      Object(bar, "titleBox", {.layout = Layout::Column, .stretch = 1, .align = Align::Center});
  Label(titles, "appName", host::Tr("渔获日志"), {.role = Role::Title, .align = Align::Center});
  // The title greets a returning user; the very first start empties it, and then it takes no
  // room, so that the app's name stays centred in the bar.
  mainUI.title = &Label(titles, "title", host::Tr("欢迎回来"),
                        {.role = Role::Muted, .align = Align::Center, .hide_empty = true});
  screen.btnPrecy = &AddButton(bar, "btnPrecy", host::Tr("隐私"),
                               {.role = Role::Icon, .accessible_name = host::Tr("隐私政策")});
}

// shownFirst: a later start, on which the list is the tab a person sees first.
void BuildListTab(host::SceneObject& content, MainScreen& screen, MainUI& mainUI, bool shownFirst) {
  // Each time it comes on screen it shows its top: the newest catch.
  host::SceneObject& panel =
      Object(content, "panelList", {.layout = Layout::Scroll, .scroll_to_top = true});
  mainUI.panelList = &panel;
  Label(panel, "listHeading", host::Tr("最近的渔获"), {.role = Role::Heading});
  Label(panel, "listHint",
        host::Tr("这里列出最新的二十条记录，最新的在最上面。在“记一笔”里添加新的渔获。"),
        {.role = Role::Muted, .wrap = true});
  // Every older catch, with a search by name.
  screen.btnHistory = &AddButton(panel, "btnHistory", host::Tr("全部渔获"), {.role = Role::Flat});
  // With no catches: one line that says so, and the way to the add tab.
  host::SceneObject& empty = Object(panel, "emptyState",
                                    {.layout = Layout::Column,
                                     .role = Role::Card,
                                     .accessible_name = host::Tr("还没有渔获记录")});
  Label(empty, "emptyText", host::Tr("还没有渔获记录。"), {.wrap = true});
  screen.btnEmptyAdd =
      &AddButton(empty, "btnEmptyAdd", host::Tr("记一笔"), {.role = Role::Primary});
  empty.SetShown(false);
  host::SceneObject& rows =
      Object(panel, "contentPanel", {.layout = Layout::Column, .role = Role::Card});
  for (int i = 0; i < ListJob::kRows; ++i) {
    screen.rows[static_cast<std::size_t>(i)] = &CatchRow(rows, "row" + std::to_string(i));
  }
  rows.SetShown(false);  // the refresh shows it once there are catches
  BuildRowOpeners(panel, "listOpeners", "btnOpenRow", screen.rows, screen.listOpeners);
  ListJob& list = panel.AddComponent<ListJob>();
  list.contentPanel = &rows;
  list.emptyState = &empty;
  list.rowsCard = &rows;
  screen.emptyState = &empty;
  screen.listJob = &list;
  // On a first start hidden: its refresh runs when it is first shown, after MainUI's first frame
  // has made the save directory.
  panel.SetShown(shownFirst);
}

// The add card's inputs beyond name and weight (a date, a note) and the hints under them; the
// heading goes first. The form's component is made by BuildAddTab once AddPanelJob is there.
struct AddExtras {
  host::TextLabel* heading = nullptr;
  host::TextLabel* weightHint = nullptr;
  host::DateInput* date = nullptr;
  host::TextLabel* storedDate = nullptr;
  host::TextInput* note = nullptr;
};

void BuildAddDateAndNote(host::SceneObject& card, AddExtras& extras) {
  host::TextLabel& dateCaption =
      Label(card, "dateCaption", host::Tr("日期"), {.role = Role::Caption});
  extras.date = &Object(card, "dateField", {.accessible_name = dateCaption.Text()})
                     .SetWidget<host::DateInput>(LocalToday());
  // In edit mode the record's date text as it is stored (kept unless another day is picked).
  extras.storedDate =
      &Label(card, "storedDate", "", {.role = Role::Muted, .wrap = true, .hide_empty = true});
  host::TextLabel& noteCaption =
      Label(card, "noteCaption", host::Tr("备注"), {.role = Role::Caption});
  extras.note = &Input(card, "noteField", host::Tr("钓点、天气、饵料……"));
  noteCaption.Owner().EditProps([&](ViewProps& props) { props.buddy = extras.note; });
  extras.note->SetMaxLength(logbook::kMaxNoteCharacters);
}

void BuildAddTab(host::SceneObject& content, MainScreen& screen, MainUI& mainUI, bool shown) {
  host::SceneObject& panel = Object(content, "panelAdd", {.layout = Layout::Scroll});
  mainUI.panelAdd = &panel;
  // Enter in any of its inputs saves.
  host::SceneObject& card =
      Object(panel, "addCard", {.layout = Layout::Column, .role = Role::Card});
  AddExtras extras;
  extras.heading = &Label(card, "addHeading", host::Tr("记录一条渔获"), {.role = Role::Heading});
  host::TextLabel& nameCaption =
      Label(card, "nameCaption", host::Tr("鱼名"), {.role = Role::Caption});
  host::TextInput& name = Input(card, "nameField", host::Tr("例如：鲫鱼"));
  nameCaption.Owner().EditProps([&](ViewProps& props) { props.buddy = &name; });
  name.SetMaxLength(kMaxNameCharacters);
  host::TextLabel& weightCaption =
      Label(card, "weightCaption", host::Tr("重量（千克）"), {.role = Role::Caption});
  host::TextInput& weight =
      Input(card, "weightField", host::Tr("例如：1.5"), {.input_hint = host::InputHint::Number});
  weightCaption.Owner().EditProps([&](ViewProps& props) { props.buddy = &weight; });
  weight.SetMaxLength(kMaxWeightCharacters);
  // Quiet: a weight that does not read as one is still saved as typed.
  extras.weightHint =
      &Label(card, "weightHint", "", {.role = Role::Muted, .wrap = true, .hide_empty = true});
  BuildAddDateAndNote(card, extras);
  // The panel's own third input: cleared by its handlers, never stored, and so never shown (the
  // note above is what a person types a note into).
  host::SceneObject& tipsBox = Object(card, "tipsBox");
  host::TextLabel& tipsCaption =
      Label(tipsBox, "tipsCaption", host::Tr("提示"), {.role = Role::Caption});
  host::TextInput& tips = Input(tipsBox, "tipsField", "");
  tipsCaption.Owner().EditProps([&](ViewProps& props) { props.buddy = &tips; });
  tips.SetMaxLength(kMaxTipsCharacters);
  tipsBox.SetShown(false);
  // Why the last save did not go through, in one line; hidden until a save fails.
  screen.saveWarning = &Label(card, "saveWarning", "", {.role = Role::Warning, .elide = true});
  screen.saveWarning->Owner().SetShown(false);
  host::SceneObject& buttons = Object(card, "addButtons", {.layout = Layout::Row});
  screen.btnInit = &AddButton(buttons, "btnInit", host::Tr("清空"));
  screen.btnClose = &AddButton(buttons, "btnClose", host::Tr("取消"));
  // Both save buttons are disabled while the name is empty (CatchForm).
  screen.btnSave =
      &AddButton(buttons, "btnSave", host::Tr("保存"), {.role = Role::Primary, .stretch = 1});
  host::SceneObject& more = Object(card, "addMore", {.layout = Layout::Column});
  screen.btnSaveNext = &AddButton(more, "btnSaveNext", host::Tr("保存并再记一条"));
  card.EditProps([&](ViewProps& props) { props.enter = screen.btnSave; });

  AddPanelJob& add = panel.AddComponent<AddPanelJob>();
  add.nameField = &name;
  add.weightField = &weight;
  add.tipsField = &tips;
  screen.addPanelJob = &add;
  CatchForm& form = panel.AddComponent<CatchForm>();
  form.add = &add;
  form.dateField = extras.date;
  form.noteField = extras.note;
  form.heading = extras.heading;
  form.weightHint = extras.weightHint;
  form.storedDate = extras.storedDate;
  form.warning = screen.saveWarning;
  form.saveButton = screen.btnSave;
  form.saveNextButton = screen.btnSaveNext;
  form.addOnly = &more;
  screen.catchForm = &form;
  screen.dateField = extras.date;
  screen.noteField = extras.note;
  panel.SetShown(shown);
}

// The feedback server's address, on the settings tab in a card of its own.
void BuildServerSettingCard(host::SceneObject& panel, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& card =
      Object(panel, "serverCard", {.layout = Layout::Column, .role = Role::Card});
  // The heading names the input for a screen reader.
  host::TextLabel& heading =
      Label(card, "serverHeading", host::Tr("反馈服务器"), {.role = Role::Heading});
  Label(card, "serverCaption", host::Tr("IPv4 地址或主机名，可加“:端口”"),
        {.role = Role::Muted, .wrap = true});
  host::TextInput& input = Input(card, "serverAddressInput", mainUI.serverEndpoint);
  input.SetMaxLength(ServerSetting::kMaxLength);
  heading.Owner().EditProps([&input](ViewProps& props) { props.buddy = &input; });
  host::TextLabel& note = Label(card, "serverAddressNote", "", {.wrap = true, .hide_empty = true});
  screen.btnSaveServer =
      &AddButton(card, "btnSaveServer", host::Tr("保存"), {.role = Role::Primary});
  card.EditProps([&screen](ViewProps& props) { props.enter = screen.btnSaveServer; });
  ServerSettingPanel& setting = card.AddComponent<ServerSettingPanel>();
  setting.addressInput = &input;
  setting.addressNote = &note;
  setting.saveButton = screen.btnSaveServer;
  setting.mainUI = &mainUI;
  screen.serverSetting = &setting;
}

// The backup folder, on the settings tab in a card of its own.
void BuildBackupFolderCard(host::SceneObject& panel, MainScreen& screen) {
  host::SceneObject& card =
      Object(panel, "backupFolderCard", {.layout = Layout::Column, .role = Role::Card});
  host::TextLabel& heading =
      Label(card, "backupFolderHeading", host::Tr("备份文件夹"), {.role = Role::Heading});
  Label(card, "backupFolderCaption",
        host::Tr("每个新备份也复制一份到这个文件夹，例如同步软件管理的文件夹或存储卡。留空则只在这"
                 "台设备上备"
                 "份。"),
        {.role = Role::Muted, .wrap = true});
  host::TextInput& input = Input(card, "backupFolderInput", host::Tr("例如：/media/card/渔获备份"));
  input.SetMaxLength(BackupFolderSetting::kMaxLength);
  heading.Owner().EditProps([&input](ViewProps& props) { props.buddy = &input; });
  host::TextLabel& note = Label(card, "backupFolderNote", "", {.wrap = true, .hide_empty = true});
  screen.btnSaveBackupFolder =
      &AddButton(card, "btnSaveBackupFolder", host::Tr("保存"), {.role = Role::Primary});
  card.EditProps([&screen](ViewProps& props) { props.enter = screen.btnSaveBackupFolder; });
  BackupFolderPanel& folder = card.AddComponent<BackupFolderPanel>();
  folder.folderInput = &input;
  folder.folderNote = &note;
  folder.saveButton = screen.btnSaveBackupFolder;
  screen.backupFolder = &folder;
}

// The language of the screens, on the settings tab in a card of its own.
void BuildLanguageCard(host::SceneObject& panel, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& card =
      Object(panel, "languageCard", {.layout = Layout::Column, .role = Role::Card});
  Label(card, "languageHeading", host::Tr("语言"), {.role = Role::Heading});
  host::SceneObject& choices =
      Object(card, "languageButtons", {.layout = Layout::Row, .accessible_name = host::Tr("语言")});
  LanguagePanel& language = card.AddComponent<LanguagePanel>();
  language.systemButton = screen.btnLanguageSystem = &AddButton(
      choices, "btnLanguageSystem", host::Tr("跟随系统"), {.stretch = 1, .checked = true});
  language.chineseButton = screen.btnLanguageChinese =
      &AddButton(choices, "btnLanguageChinese", host::Tr("中文"), {.stretch = 1, .checked = false});
  language.englishButton = screen.btnLanguageEnglish =
      &AddButton(choices, "btnLanguageEnglish", "English", {.stretch = 1, .checked = false});
  language.systemButton->AddHandler([&language] { language.Choose(host::Language::kSystem); });
  language.chineseButton->AddHandler([&language] { language.Choose(host::Language::kChinese); });
  language.englishButton->AddHandler([&language] { language.Choose(host::Language::kEnglish); });
  language.note = &Label(card, "languageNote", "", {.wrap = true, .hide_empty = true});
  language.mainUI = &mainUI;
  screen.languagePanel = &language;
}

// The link's state on the feedback card: one line, and 重新连接 while not connected.
void BuildLinkState(host::SceneObject& form, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& row = Object(form, "linkRow", {.layout = Layout::Row});
  mainUI.linkState = &Label(row, "linkState", MainUI::kDisconnectedLine,
                            {.role = Role::Muted, .stretch = 1, .wrap = true});
  screen.btnReconnect = &AddButton(row, "btnReconnect", host::Tr("重新连接"), {.role = Role::Flat});
  mainUI.reconnectButton = screen.btnReconnect;
}

void BuildThirdTab(host::SceneObject& content, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& panel = Object(content, "panelChree", {.layout = Layout::Scroll});
  mainUI.panelChree = &panel;
  host::SceneObject& card =
      Object(panel, "pushCard", {.layout = Layout::Column, .role = Role::Card});
  Label(card, "pushHeading", host::Tr("个性化推送"), {.role = Role::Heading});
  Label(card, "pushText",
        host::Tr("根据你的渔获记录推荐钓点和资讯。你可以随时打开或关闭。"
                 "这里的选择只在本次使用中显示，不会保存，也不会发送；下次打开时会回到未选择。"),
        {.role = Role::Muted, .wrap = true});
  host::SceneObject& choices = Object(
      card, "pushButtons", {.layout = Layout::Row, .accessible_name = host::Tr("个性化推送")});
  // Two toggles, neither on until a choice is made: the filled one is the choice in force.
  host::Button& on = AddButton(choices, "btn1", host::Tr("打开"), {.stretch = 1, .checked = false});
  host::Button& off =
      AddButton(choices, "btn2", host::Tr("关闭"), {.stretch = 1, .checked = false});
  // 打开 and 关闭 here are "on" and "off", not opening and closing.
  on.SetCaption(host::TrAs("打开", "on, of a setting"));
  off.SetCaption(host::TrAs("关闭", "off, of a setting"));
  screen.btnShowSure =
      &AddButton(card, "btnShowSure", host::Tr("查看当前设置"), {.role = Role::Flat});

  host::SceneObject& sure =
      Object(panel, "panelsure", {.layout = Layout::Column, .role = Role::Card});
  host::TextLabel& sol = Label(sure, "sol", host::Tr("还没有选择个性化推送。"), {.wrap = true});
  screen.btnCloseSure = &AddButton(sure, "btnCloseSure", host::Tr("知道了"), {.role = Role::Flat});
  sure.SetShown(false);

  CareerPanel& career = panel.AddComponent<CareerPanel>();
  career.btn1 = &on;
  career.btn2 = &off;
  career.panelsure = &sure;
  career.sol = &sol;
  screen.btn1 = &on;
  screen.btn2 = &off;
  screen.careerPanel = &career;
  BuildServerSettingCard(panel, screen, mainUI);
  BuildLanguageCard(panel, screen, mainUI);
  BuildBackupFolderCard(panel, screen);
  panel.SetShown(false);
}

// The feedback form, and under it the link's log.
host::LineLog& BuildFeedbackTab(host::SceneObject& content, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& panel = Object(content, "panelRequire", {.layout = Layout::Column});
  mainUI.panelRequire = &panel;
  host::SceneObject& form =
      Object(panel, "feedbackCard", {.layout = Layout::Column, .role = Role::Card});
  Label(form, "feedbackHeading", host::Tr("意见反馈"), {.role = Role::Heading});
  BuildLinkState(form, screen, mainUI);
  // Ctrl+Enter submits.
  host::TextInput& input = Input(form, "requireInput", host::Tr("写下你的意见或建议……"),
                                 {.accessible_name = host::Tr("意见反馈")});
  input.SetMultiline(true);
  mainUI.requireInput = &input;
  screen.btnRestoreFeedback =
      &AddButton(form, "btnRestoreFeedback", host::Tr("恢复未送达的反馈"), {.role = Role::Flat});
  screen.btnRestoreFeedback->Owner().SetShown(false);
  mainUI.restoreButton = screen.btnRestoreFeedback;
  screen.btnApply = &AddButton(form, "btnApply", host::Tr("提交反馈"), {.role = Role::Primary});
  mainUI.applyButton = screen.btnApply;
  input.Owner().EditProps([&](ViewProps& props) { props.submit = screen.btnApply; });

  host::SceneObject& logCard =
      Object(panel, "logCard", {.layout = Layout::Column, .role = Role::Card, .stretch = 1});
  Label(logCard, "logHeading", host::Tr("连接日志"), {.role = Role::Caption});
  // The log scrolls itself: only the lines on screen are laid out.
  host::LineLog& log =
      Object(logCard, "text_Log",
             {.role = Role::Log, .stretch = 1, .accessible_name = host::Tr("连接日志")})
          .SetWidget<host::LineLog>();
  panel.SetShown(false);
  return log;
}

void BuildTabBar(host::SceneObject& root, MainScreen& screen) {
  host::SceneObject& bar = Object(root, "tabBar", {.layout = Layout::Row, .role = Role::TabBar});
  screen.btnList =
      &AddButton(bar, "btnList", host::Tr("渔获"),
                 {.role = Role::Tab, .stretch = 1, .target = screen.mainUI->panelList});
  screen.btnAdd = &AddButton(bar, "btnAdd", host::Tr("记一笔"),
                             {.role = Role::Tab, .stretch = 1, .target = screen.mainUI->panelAdd});
  screen.btnChree =
      &AddButton(bar, "btnChree", host::Tr("设置"),
                 {.role = Role::Tab, .stretch = 1, .target = screen.mainUI->panelChree});
  screen.btnRequire =
      &AddButton(bar, "btnRequire", host::Tr("反馈"),
                 {.role = Role::Tab, .stretch = 1, .target = screen.mainUI->panelRequire});
}

// accessibleName: what a screen reader says for the overlay (its heading). The button that Esc
// clicks, if any, is set once it is made (SetEscape).
host::SceneObject& Overlay(host::SceneObject& root, std::string name, const char* accessibleName) {
  host::SceneObject& overlay = Object(root, std::move(name),
                                      {.layout = Layout::Column,
                                       .overlay = true,
                                       .role = Role::Card,
                                       .accessible_name = accessibleName});
  return overlay;
}

// Esc on the overlay clicks that button.
void SetEscape(host::SceneObject& overlay, host::Button* close) {
  overlay.EditProps([close](ViewProps& props) { props.escape = close; });
}

// The personal records: a count line, and under it (hidden while there are no catches) the first
// and the latest catch, the weights and the names caught most often.
void BuildRecords(host::SceneObject& parent, MainScreen& screen) {
  host::SceneObject& card = Object(
      parent, "recordsCard",
      {.layout = Layout::Column, .role = Role::Card, .accessible_name = host::Tr("个人纪录")});
  Label(card, "recordsHeading", host::Tr("个人纪录"), {.role = Role::Heading});
  RecordsPanel& records = card.AddComponent<RecordsPanel>();
  records.summaryText = &Label(card, "recordsSummary", "", {.wrap = true});
  host::SceneObject& details = Object(card, "recordsDetails", {.layout = Layout::Column});
  records.details = &details;
  records.firstText = &Label(details, "recordsFirst", "", {.elide = true});
  records.latestText = &Label(details, "recordsLatest", "", {.elide = true});
  records.totalText = &Label(details, "recordsTotal", "", {.wrap = true});
  records.heaviestText = &Label(details, "recordsHeaviest", "", {.elide = true});
  Label(details, "recordsTopHeading", host::Tr("最常钓到的鱼"), {.role = Role::Caption});
  for (std::size_t i = 0; i < records.topNames.size(); ++i) {
    records.topNames[i] = &Label(details, "recordsTop" + std::to_string(i), "", {.elide = true});
  }
  details.SetShown(false);
  screen.recordsPanel = &records;
}

// Export (CSV, JSON) and import (CSV) of the whole log, with the import's confirmation card.
void BuildTransfer(host::SceneObject& parent, MainScreen& screen) {
  host::SceneObject& card = Object(
      parent, "transferCard",
      {.layout = Layout::Column, .role = Role::Card, .accessible_name = host::Tr("导出和导入")});
  Label(card, "transferHeading", host::Tr("导出和导入"), {.role = Role::Heading});
  Label(card, "transferText",
        host::Tr("把全部渔获导出为 CSV（表格软件可打开）或 JSON 文件；导入 CSV "
                 "时，文件里的渔获会添加在现有记录之后，"
                 "已有的记录不会改动。"),
        {.role = Role::Muted, .wrap = true});
  host::SceneObject& exports = Object(card, "exportButtons", {.layout = Layout::Row});
  screen.btnExportCsv = &AddButton(exports, "btnExportCsv", host::Tr("导出 CSV"), {.stretch = 1});
  screen.btnExportJson =
      &AddButton(exports, "btnExportJson", host::Tr("导出 JSON"), {.stretch = 1});
  screen.btnImport = &AddButton(card, "btnImport", host::Tr("导入 CSV"));
  LogTransfer& transfer = card.AddComponent<LogTransfer>();
  transfer.statusText = &Label(card, "transferStatus", "", {.wrap = true});
  transfer.statusText->Owner().SetShown(false);
  screen.btnTransferCancel = &AddButton(card, "btnTransferCancel", host::Tr("取消"));
  transfer.cancelButton = &screen.btnTransferCancel->Owner();
  transfer.cancelButton->SetShown(false);
  host::SceneObject& confirm = Object(
      card, "importConfirm", {.layout = Layout::Column, .accessible_name = host::Tr("确认导入")});
  transfer.confirmText =
      &Label(confirm, "importConfirmText", "", {.role = Role::Warning, .wrap = true});
  host::SceneObject& buttons = Object(confirm, "importConfirmButtons", {.layout = Layout::Row});
  screen.btnImportCancel = &AddButton(buttons, "btnImportCancel", host::Tr("取消"));
  screen.btnImportConfirm = &AddButton(buttons, "btnImportConfirm", host::Tr("确认导入"),
                                       {.role = Role::Primary, .stretch = 1});
  confirm.SetShown(false);
  transfer.confirmCard = &confirm;
  transfer.records = screen.recordsPanel;
  screen.logTransfer = &transfer;
}

// The trash: the removed catches, newest removal first, each with a restore button, and emptying
// it after asking.
void BuildTrash(host::SceneObject& parent, MainScreen& screen) {
  host::SceneObject& card = Object(
      parent, "trashCard",
      {.layout = Layout::Column, .role = Role::Card, .accessible_name = host::Tr("最近删除")});
  Label(card, "trashHeading", host::Tr("最近删除"), {.role = Role::Heading});
  TrashPanel& trash = card.AddComponent<TrashPanel>();
  trash.summaryText = &Label(card, "trashSummary", "", {.role = Role::Muted, .wrap = true});
  trash.statusText = &Label(card, "trashStatus", "", {.role = Role::Warning, .wrap = true});
  trash.statusText->Owner().SetShown(false);
  host::SceneObject& rows = Object(card, "trashRows", {.layout = Layout::Column});
  for (std::size_t i = 0; i < TrashPanel::kRows; ++i) {
    const std::string name = "trashRow" + std::to_string(i);
    host::SceneObject& row = Object(rows, name, {.layout = Layout::Row, .role = Role::ListRow});
    host::SceneObject& texts =
        Object(row, name + "Texts", {.layout = Layout::Column, .stretch = 1});
    trash.rowNames[i] = &Label(texts, name + "Name", "", {.role = Role::Name, .elide = true});
    trash.rowDetails[i] = &Label(texts, name + "Details", "", {.role = Role::Muted, .wrap = true});
    screen.trashRestore[i] = &AddButton(row, "btnTrashRestore" + std::to_string(i),
                                        host::Tr("恢复"), {.role = Role::Flat});
    row.SetShown(false);
    trash.rows[i] = &row;
  }
  screen.btnTrashEmpty =
      &AddButton(card, "btnTrashEmpty", host::Tr("清空回收站"), {.role = Role::Flat});
  trash.emptyButton = &screen.btnTrashEmpty->Owner();
  host::SceneObject& confirm = Object(
      card, "trashConfirm", {.layout = Layout::Column, .accessible_name = host::Tr("确认清空")});
  trash.confirmText =
      &Label(confirm, "trashConfirmText", "", {.role = Role::Warning, .wrap = true});
  host::SceneObject& buttons = Object(confirm, "trashConfirmButtons", {.layout = Layout::Row});
  screen.btnTrashCancel = &AddButton(buttons, "btnTrashCancel", host::Tr("取消"));
  screen.btnTrashConfirm = &AddButton(buttons, "btnTrashConfirm", host::Tr("永久删除"),
                                      {.role = Role::Primary, .stretch = 1});
  confirm.SetShown(false);
  trash.confirmCard = &confirm;
  screen.trashPanel = &trash;
}

// Defined below, with the other bindings.
void Bind(host::Button* button, std::function<void()> handler);

// The way from the user panel to the statistics.
void BuildStatsEntry(host::SceneObject& parent, MainScreen& screen) {
  screen.btnStats = &AddButton(parent, "btnStats", host::Tr("统计：按月份、季节和年份看渔获"),
                               {.role = Role::Flat, .accessible_name = host::Tr("统计")});
}

// The statistics over the user panel: the scope (the whole log or a year) and the measure
// (catches or weight) at the top, then the summary and one card per chart with its figures as
// text and its save buttons, scrolling between them and the close button. Esc closes it.
void BuildStatsPanel(host::SceneObject& root, MainScreen& screen) {
  host::SceneObject& panel = Overlay(root, "panelStats", host::Tr("统计"));
  Label(panel, "statsHeading", host::Tr("统计"), {.role = Role::Heading});
  StatsPanel& stats = panel.AddComponent<StatsPanel>();
  host::SceneObject& scope = Object(panel, "statsScopeRow", {.layout = Layout::Row});
  screen.btnStatsPrev = &AddButton(scope, "btnStatsPrev", host::Tr("‹ 上一年"),
                                   {.role = Role::Flat, .accessible_name = host::Tr("上一个范围")});
  stats.scopeText = &Label(scope, "statsScope", host::Tr("全部年份"),
                           {.role = Role::Caption, .stretch = 1, .align = Align::Center});
  screen.btnStatsNext = &AddButton(scope, "btnStatsNext", host::Tr("下一年 ›"),
                                   {.role = Role::Flat, .accessible_name = host::Tr("下一个范围")});
  stats.previousButton = &screen.btnStatsPrev->Owner();
  stats.nextButton = &screen.btnStatsNext->Owner();
  host::SceneObject& measure = Object(panel, "statsMeasureRow", {.layout = Layout::Row});
  screen.btnStatsCount =
      &AddButton(measure, "btnStatsCount", host::Tr("按条数"), {.stretch = 1, .checked = true});
  screen.btnStatsWeight =
      &AddButton(measure, "btnStatsWeight", host::Tr("按重量"), {.stretch = 1, .checked = false});
  stats.byCatches = &screen.btnStatsCount->Owner();
  stats.byWeight = &screen.btnStatsWeight->Owner();
  host::SceneObject& scroll =
      Object(panel, "statsScroll", {.layout = Layout::Scroll, .stretch = 1, .scroll_to_top = true});
  stats.summaryText = &Label(scroll, "statsSummary", "", {.wrap = true});
  stats.statusText = &Label(scroll, "statsStatus", "", {.role = Role::Muted, .wrap = true});
  stats.statusText->Owner().SetShown(false);
  host::SceneObject& charts = Object(scroll, "statsCharts", {.layout = Layout::Column});
  stats.charts = &charts;
  static constexpr std::array<const char*, StatsPanel::kCharts> kNames = {
      "Months", "Seasons", "Days", "Weights", "Names", "Years"};
  for (std::size_t i = 0; i < StatsPanel::kCharts; ++i) {
    const std::string name = kNames[i];
    host::SceneObject& card =
        Object(charts, "stats" + name + "Card", {.layout = Layout::Column, .role = Role::Card});
    stats.chart[i] = &Object(card, "stats" + name + "Chart").SetWidget<host::Chart>();
    stats.table[i] =
        &Label(card, "stats" + name + "Table", "", {.role = Role::Muted, .wrap = true});
    host::SceneObject& saves = Object(card, "stats" + name + "Save", {.layout = Layout::Row});
    screen.btnStatsPng[i] = &AddButton(saves, "btnStats" + name + "Png", host::Tr("存为 PNG"),
                                       {.role = Role::Flat, .stretch = 1});
    screen.btnStatsSvg[i] = &AddButton(saves, "btnStats" + name + "Svg", host::Tr("存为 SVG"),
                                       {.role = Role::Flat, .stretch = 1});
  }
  charts.SetShown(false);
  screen.btnStatsClose =
      &AddButton(panel, "btnStatsClose", host::Tr("关闭"), {.role = Role::Primary});
  SetEscape(panel, screen.btnStatsClose);
  screen.panelStats = &panel;
  screen.statsPanel = &stats;
  panel.SetShown(false);

  StatsPanel* job = &stats;
  host::SceneObject* overlay = &panel;
  Bind(screen.btnStats, [overlay] { overlay->SetShown(true); });
  Bind(screen.btnStatsClose, [overlay] { overlay->SetShown(false); });
  Bind(screen.btnStatsPrev, [job] { job->PreviousScope(); });
  Bind(screen.btnStatsNext, [job] { job->NextScope(); });
  Bind(screen.btnStatsCount, [job] { job->SetByWeight(false); });
  Bind(screen.btnStatsWeight, [job] { job->SetByWeight(true); });
  for (std::size_t i = 0; i < StatsPanel::kCharts; ++i) {
    const auto kind = static_cast<StatsPanel::ChartKind>(i);
    Bind(screen.btnStatsPng[i], [job, kind] { job->SaveChart(kind, false); });
    Bind(screen.btnStatsSvg[i], [job, kind] { job->SaveChart(kind, true); });
  }
}

// 备份与恢复: backing up now, importing from a backup file, the backups newest first with a
// restore each, the question before a restore and the undo after it.
void BuildBackup(host::SceneObject& parent, MainScreen& screen) {
  host::SceneObject& card = Object(
      parent, "backupCard",
      {.layout = Layout::Column, .role = Role::Card, .accessible_name = host::Tr("备份与恢复")});
  Label(card, "backupHeading", host::Tr("备份与恢复"), {.role = Role::Heading});
  Label(card, "backupText",
        host::Tr(
            "每天第一次改动记录前，以及导入、恢复、清空回收站前，都会自动把整个记录文件原样备份一份"
            "（附校验值）。恢复前会先备份现在的记录，所以恢复也可以撤销。"),
        {.role = Role::Muted, .wrap = true});
  host::SceneObject& actions = Object(card, "backupButtons", {.layout = Layout::Row});
  screen.btnBackupNow = &AddButton(actions, "btnBackupNow", host::Tr("立即备份"), {.stretch = 1});
  screen.btnBackupMerge =
      &AddButton(actions, "btnBackupMerge", host::Tr("从备份导入"), {.stretch = 1});
  BackupPanel& backups = card.AddComponent<BackupPanel>();
  backups.statusText = &Label(card, "backupStatus", "", {.wrap = true, .wrap_anywhere = true});
  backups.statusText->Owner().SetShown(false);
  host::SceneObject& follow = Object(card, "backupFollow", {.layout = Layout::Row});
  screen.btnBackupUndo =
      &AddButton(follow, "btnBackupUndo", host::Tr("撤销恢复"), {.role = Role::Flat});
  backups.undoButton = &screen.btnBackupUndo->Owner();
  backups.undoButton->SetShown(false);
  screen.btnBackupJobCancel =
      &AddButton(follow, "btnBackupJobCancel", host::Tr("取消"), {.role = Role::Flat});
  backups.cancelButton = &screen.btnBackupJobCancel->Owner();
  backups.cancelButton->SetShown(false);
  host::SceneObject& confirm = Object(
      card, "backupConfirm", {.layout = Layout::Column, .accessible_name = host::Tr("确认恢复")});
  backups.confirmText =
      &Label(confirm, "backupConfirmText", "", {.role = Role::Warning, .wrap = true});
  host::SceneObject& buttons = Object(confirm, "backupConfirmButtons", {.layout = Layout::Row});
  screen.btnBackupCancel = &AddButton(buttons, "btnBackupCancel", host::Tr("取消"));
  screen.btnBackupConfirm = &AddButton(buttons, "btnBackupConfirm", host::Tr("确认恢复"),
                                       {.role = Role::Primary, .stretch = 1});
  confirm.SetShown(false);
  backups.confirmCard = &confirm;
  backups.summaryText = &Label(card, "backupSummary", "", {.role = Role::Muted, .wrap = true});
  host::SceneObject& rows = Object(card, "backupRows", {.layout = Layout::Column});
  for (std::size_t i = 0; i < BackupPanel::kRows; ++i) {
    const std::string name = "backupRow" + std::to_string(i);
    host::SceneObject& row = Object(rows, name, {.layout = Layout::Row, .role = Role::ListRow});
    host::SceneObject& texts =
        Object(row, name + "Texts", {.layout = Layout::Column, .stretch = 1});
    backups.rowTitles[i] = &Label(texts, name + "Title", "", {.role = Role::Name, .elide = true});
    backups.rowDetails[i] = &Label(texts, name + "Details", "",
                                   {.role = Role::Muted, .wrap = true, .wrap_anywhere = true});
    screen.backupRestore[i] = &AddButton(row, "btnBackupRestore" + std::to_string(i),
                                         host::Tr("恢复"), {.role = Role::Flat});
    backups.rowRestore[i] = &screen.backupRestore[i]->Owner();
    row.SetShown(false);
    backups.rows[i] = &row;
  }
  screen.backupPanel = &backups;
}

// Over the notice bar: an automatic backup that failed, and 知道了.
void BuildBackupWarning(host::SceneObject& root, MainScreen& screen) {
  host::SceneObject& bar =
      Object(root, "backupWarning", {.layout = Layout::Row, .role = Role::Card});
  BackupWarning& warning = bar.AddComponent<BackupWarning>();
  warning.text = &Label(bar, "backupWarningText", "",
                        {.role = Role::Warning, .stretch = 1, .wrap = true, .wrap_anywhere = true});
  screen.btnBackupWarningClose =
      &AddButton(bar, "btnBackupWarningClose", host::Tr("知道了"), {.role = Role::Flat});
  screen.backupWarning = &warning;
  bar.SetShown(false);
}

host::SceneObject& BuildUserPanel(host::SceneObject& root, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& panel = Overlay(root, "panelUser", host::Tr("我的渔获日志"));
  mainUI.panelUser = &panel;
  host::SceneObject& avatar = Object(
      panel, "img",
      {.role = Role::Avatar, .align = Align::Center, .accessible_name = host::Tr("用户头像")});
  avatar.SetWidget<host::Image>();
  Label(panel, "userHeading", host::Tr("我的渔获日志"), {.role = Role::Heading});
  // The records, the export and import and where the files lie scroll between the heading and
  // the close button.
  host::SceneObject& scroll =
      Object(panel, "userScroll", {.layout = Layout::Scroll, .stretch = 1, .scroll_to_top = true});
  BuildRecords(scroll, screen);
  BuildStatsEntry(scroll, screen);
  BuildTransfer(scroll, screen);
  BuildTrash(scroll, screen);
  BuildBackup(scroll, screen);
  const std::string save = host::Paths::PersistentData() + "/Save";
  Label(scroll, "userText", "", {.wrap = true})
      .SetText(
          host::TrArgs("你的渔获记录保存在这台设备上的文件 FishRecord.ini 里，它所在的文件夹是："
                       "\n%1\n隐私政策的同意记录保存在同一文件夹的 InitInfo.ini 里，备份保存在"
                       "其中的 backups 文件夹里。",
                       {save}));
  screen.btnUserClose =
      &AddButton(panel, "btnUserClose", host::Tr("关闭"), {.role = Role::Primary});
  SetEscape(panel, screen.btnUserClose);
  panel.SetShown(false);
  return avatar;
}

// Every catch, a page at a time, with a search by name. Esc closes it.
void BuildHistoryPanel(host::SceneObject& root, MainScreen& screen) {
  host::SceneObject& panel = Overlay(root, "panelHistory", host::Tr("全部渔获"));
  Label(panel, "historyHeading", host::Tr("全部渔获"), {.role = Role::Heading});
  HistoryJob& history = panel.AddComponent<HistoryJob>();
  host::TextLabel& searchCaption =
      Label(panel, "historySearchCaption", host::Tr("按鱼名搜索"), {.role = Role::Caption});
  history.searchField = &Input(panel, "historySearch", host::Tr("输入鱼名的一部分，例如：鲫"));
  searchCaption.Owner().EditProps([&](ViewProps& props) { props.buddy = history.searchField; });
  history.searchField->SetMaxLength(kMaxNameCharacters);
  history.countText = &Label(panel, "historyCount", "", {.role = Role::Muted, .wrap = true});
  host::SceneObject& scroll = Object(
      panel, "historyScroll", {.layout = Layout::Scroll, .stretch = 1, .scroll_to_top = true});
  host::SceneObject& rows = Object(scroll, "historyRows", {.layout = Layout::Column});
  for (std::size_t i = 0; i < HistoryJob::kRows; ++i) {
    screen.historyRows[i] = &CatchRow(rows, "historyRow" + std::to_string(i));
  }
  history.rowsPanel = &rows;
  BuildRowOpeners(panel, "historyOpeners", "btnOpenHistoryRow", screen.historyRows,
                  screen.historyOpeners);
  host::SceneObject& pager = Object(panel, "historyPager", {.layout = Layout::Row});
  screen.btnHistoryPrev =
      &AddButton(pager, "btnHistoryPrev", host::Tr("上一页"), {.role = Role::Flat});
  history.pageText =
      &Label(pager, "historyPage", "", {.role = Role::Muted, .stretch = 1, .align = Align::Center});
  screen.btnHistoryNext =
      &AddButton(pager, "btnHistoryNext", host::Tr("下一页"), {.role = Role::Flat});
  history.pager = &pager;
  history.previousButton = &screen.btnHistoryPrev->Owner();
  history.nextButton = &screen.btnHistoryNext->Owner();
  screen.btnHistoryClose =
      &AddButton(panel, "btnHistoryClose", host::Tr("关闭"), {.role = Role::Primary});
  SetEscape(panel, screen.btnHistoryClose);
  screen.historyJob = &history;
  screen.panelHistory = &panel;
  panel.SetShown(false);
}

// One catch in full, over the list and the history: 修改, 删除, and 返回 (Esc).
void BuildCatchPage(host::SceneObject& root, MainScreen& screen) {
  host::SceneObject& panel = Overlay(root, "panelCatch", host::Tr("渔获详情"));
  CatchPage& page = panel.AddComponent<CatchPage>();
  Label(panel, "catchHeading", host::Tr("渔获详情"), {.role = Role::Caption});
  // The whole name, wrapped (inside a word too): a finger cannot reach a tooltip.
  page.nameText =
      &Label(panel, "catchName", "", {.role = Role::Heading, .wrap = true, .wrap_anywhere = true});
  page.weightText = &Label(panel, "catchWeight", "", {.wrap = true, .wrap_anywhere = true});
  page.dateText = &Label(panel, "catchDate", "", {.wrap = true, .wrap_anywhere = true});
  page.noteText =
      &Label(panel, "catchNote", "", {.wrap = true, .hide_empty = true, .wrap_anywhere = true});
  page.numberText = &Label(panel, "catchNumber", "", {.role = Role::Muted});
  page.statusText = &Label(panel, "catchStatus", "", {.role = Role::Warning, .wrap = true});
  page.statusText->Owner().SetShown(false);
  host::SceneObject& buttons = Object(panel, "catchButtons", {.layout = Layout::Row});
  screen.btnCatchEdit = &AddButton(buttons, "btnCatchEdit", host::Tr("修改"), {.stretch = 1});
  screen.btnCatchDelete = &AddButton(buttons, "btnCatchDelete", host::Tr("删除"), {.stretch = 1});
  screen.btnCatchBack =
      &AddButton(panel, "btnCatchBack", host::Tr("返回"), {.role = Role::Primary});
  SetEscape(panel, screen.btnCatchBack);
  screen.catchPage = &page;
  screen.panelCatch = &panel;
  panel.SetShown(false);
}

// The notice over the tab bar: one line and 撤销; hidden until there is something to tell.
void BuildNoticeBar(host::SceneObject& root, MainScreen& screen) {
  host::SceneObject& bar = Object(root, "noticeBar", {.layout = Layout::Row, .role = Role::Card});
  NoticeBar& notice = bar.AddComponent<NoticeBar>();
  notice.text = &Label(bar, "noticeText", "", {.stretch = 1, .wrap = true});
  screen.btnNoticeUndo = &AddButton(bar, "btnNoticeUndo", host::Tr("撤销"), {.role = Role::Flat});
  notice.undoButton = screen.btnNoticeUndo;
  screen.noticeBar = &notice;
  bar.SetShown(false);
}

void BuildStatusPanel(host::SceneObject& root, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& panel = Overlay(root, "backPanel", host::Tr("反馈状态"));
  mainUI.backPanel = &panel;
  mainUI.backText =
      &Label(panel, "backText", "", {.role = Role::Heading, .align = Align::Center, .wrap = true});
  screen.btnStatusReconnect =
      &AddButton(panel, "btnStatusReconnect", host::Tr("重新连接"), {.role = Role::Flat});
  screen.btnStatusReconnect->Owner().SetShown(false);
  mainUI.statusReconnectButton = screen.btnStatusReconnect;
  host::Button& back = AddButton(panel, "backBtn", host::Tr("返回"), {.role = Role::Primary});
  SetEscape(panel, &back);
  mainUI.backBtn = &back.Owner();
  screen.backBtn = &back;
  panel.SetShown(false);
}

void BuildConsentPanel(host::SceneObject& root, MainScreen& screen, MainUI& mainUI) {
  // Esc never closes it: only the confirmation does.
  host::SceneObject& panel = Overlay(root, "panelPricy", host::Tr("隐私政策"));
  mainUI.panelPricy = &panel;
  Label(panel, "pricyHeading", host::Tr("隐私政策"), {.role = Role::Heading});
  Label(panel, "pricyNotice", kConsentNotice, {.wrap = true});
  mainUI.isAccept =
      &Object(panel, "isAccept", {.accessible_name = host::Tr("我已阅读并同意隐私政策")})
           .SetWidget<host::CheckBox>(host::Tr("我已阅读并同意隐私政策"));
  host::TextLabel& tip = Label(panel, "tip", host::Tr("请先勾选“我已阅读并同意隐私政策”。"),
                               {.role = Role::Warning, .wrap = true});
  tip.Owner().SetShown(false);
  mainUI.tip = &tip.Owner();
  ConsentHint& hint = panel.AddComponent<ConsentHint>();
  hint.box = mainUI.isAccept;
  hint.hint = &tip.Owner();
  host::SceneObject& buttons = Object(panel, "pricyButtons", {.layout = Layout::Row});
  screen.btnReadPrivacy =
      &AddButton(buttons, "btnReadPrivacy", host::Tr("阅读全文"), {.role = Role::Flat});
  screen.btnSure =
      &AddButton(buttons, "btnSure", host::Tr("同意并继续"), {.role = Role::Primary, .stretch = 1});
  // Shown until the first frame has read the stored consent.
}

void BuildPrivacyPanel(host::SceneObject& root, MainScreen& screen, MainUI& mainUI) {
  host::SceneObject& panel = Overlay(root, "panelPrecy", host::Tr("隐私政策"));
  mainUI.panelPrecy = &panel;
  Label(panel, "precyHeading", host::Tr("隐私政策"), {.role = Role::Heading});
  host::SceneObject& scroll =
      Object(panel, "precyScroll", {.layout = Layout::Scroll, .stretch = 1});
  Label(scroll, "precyText", kPrivacyText, {.wrap = true});
  mainUI.privacyServer = &Label(scroll, "precyServer", "", {.wrap = true, .hide_empty = true});
  screen.btnPrecyClose =
      &AddButton(panel, "btnPrecyClose", host::Tr("关闭"), {.role = Role::Primary});
  SetEscape(panel, screen.btnPrecyClose);
  panel.SetShown(false);
}

void Bind(host::Button* button, std::function<void()> handler) {
  button->AddHandler(std::move(handler));
}

// The link's own buttons: reconnect (on the tab, and on the status panel, which it closes first),
// the restore of an unconfirmed text and the server setting's save.
void BindLinkButtons(MainScreen& s) {
  MainUI* ui = s.mainUI;
  Bind(s.btnReconnect, [ui] { ui->ClickReconnect(); });
  Bind(s.btnStatusReconnect, [ui] {
    ui->ClickBackBtn();
    ui->ClickReconnect();
  });
  Bind(s.btnRestoreFeedback, [ui] { ui->ClickRestoreFeedback(); });
  ServerSettingPanel* setting = s.serverSetting;
  Bind(s.btnSaveServer, [setting] { setting->ClickSave(); });
}

void BindButtons(MainScreen& s) {
  MainUI* ui = s.mainUI;
  AddPanelJob* add = s.addPanelJob;
  CareerPanel* career = s.careerPanel;
  Bind(s.btnUser, [ui] { ui->ClickUserPanel(); });
  Bind(s.btnPrecy, [ui] { ui->ClickPanelprecy(); });
  Bind(s.btnList, [ui] { ui->ClickList(); });
  Bind(s.btnAdd, [ui] { ui->ClickAdd(); });
  Bind(s.btnChree, [ui] { ui->ClickChree(); });
  Bind(s.btnRequire, [ui] { ui->ClickRequire(); });

  // Once the add panel has closed itself (a save went through, or the user cancelled), the list
  // tab comes up, so that the content area is never left empty.
  const auto toListWhenClosed = [ui, add] {
    if (!add->Owner().IsShown()) ui->ClickList();
  };
  // A save that fails says why in one line on the add card (CatchForm); the failure still goes on
  // to the console log. The line goes away with the next save that goes through, or a clear or
  // cancel.
  host::TextLabel* warning = s.saveWarning;
  const auto hideWarning = [warning] { warning->Owner().SetShown(false); };
  CatchForm* form = s.catchForm;
  Bind(s.btnSave, [form] { form->Save(); });
  Bind(s.btnSave, toListWhenClosed);
  Bind(s.btnInit, [add] { add->clickInit(); });
  Bind(s.btnInit, [form] { form->Clear(); });
  Bind(s.btnInit, hideWarning);
  // The form first: an edit left by cancel goes back to the catch's page.
  Bind(s.btnClose, [form] { form->Cancel(); });
  Bind(s.btnClose, [add] { add->clickClose(); });
  Bind(s.btnClose, hideWarning);
  Bind(s.btnClose, toListWhenClosed);
  Bind(s.btnEmptyAdd, [ui] { ui->ClickAdd(); });

  // The scene shows which choice is in force: the chosen toggle filled, the other one not.
  const auto choose = [on = s.btn1, off = s.btn2](bool flag) {
    on->Owner().EditProps([flag](ViewProps& props) { props.checked = flag; });
    off->Owner().EditProps([flag](ViewProps& props) { props.checked = !flag; });
  };
  Bind(s.btn1, [career] { career->Clicksure(true); });
  Bind(s.btn1, [choose] { choose(true); });
  Bind(s.btn2, [career] { career->Clicksure(false); });
  Bind(s.btn2, [choose] { choose(false); });
  Bind(s.btnShowSure, [career] { career->ShowPanel(true); });
  Bind(s.btnCloseSure, [career] { career->ShowPanel(false); });

  Bind(s.btnApply, [ui] { ui->ClickApplyFankui(); });
  BindLinkButtons(s);
  Bind(s.backBtn, [ui] { ui->ClickBackBtn(); });
  Bind(s.btnSure, [ui] { ui->ClickSure(); });
  Bind(s.btnReadPrivacy, [ui] { ui->ClickPanelprecy(); });
  Bind(s.btnUserClose, [ui] { ui->ClickUserPanel(); });

  HistoryJob* history = s.historyJob;
  Bind(s.btnHistory, [history] { history->Owner().SetShown(true); });
  Bind(s.btnHistoryPrev, [history] { history->PreviousPage(); });
  Bind(s.btnHistoryNext, [history] { history->NextPage(); });
  Bind(s.btnHistoryClose, [history] { history->Close(); });
  LogTransfer* transfer = s.logTransfer;
  Bind(s.btnExportCsv, [transfer] { transfer->ExportCsv(); });
  Bind(s.btnExportJson, [transfer] { transfer->ExportJson(); });
  Bind(s.btnImport, [transfer] { transfer->ChooseImport(); });
  Bind(s.btnImportCancel, [transfer] { transfer->CancelImport(); });
  Bind(s.btnTransferCancel, [transfer] { transfer->CancelJob(); });
  // After an import the list tab, if it is the tab shown, reads the log again under the overlay.
  transfer->afterImport = [ui] {
    if (ui->panelList != nullptr && ui->panelList->IsShown()) {
      ui->panelList->SetShown(false);
      ui->panelList->SetShown(true);
    }
  };
  Bind(s.btnImportConfirm, [transfer] { (void)transfer->ConfirmImport(); });
  Bind(s.btnPrecyClose, [ui] { ui->ClickPanelprecy(); });
}

// Shows the list again (its refresh runs when it is shown) when it is the tab shown, and the
// history when it is open, so that both show the log as it is now.
void RefreshLists(const MainScreen& s) {
  for (host::SceneObject* panel : {s.mainUI->panelList, s.panelHistory}) {
    if (panel != nullptr && panel->IsShown()) {
      panel->SetShown(false);
      panel->SetShown(true);
    }
  }
}

// A name as a notice names it.
std::string ShortName(const std::string& name) { return host::CutText(name, 20); }

void BindLogKeeping(MainScreen& s) {
  MainUI* ui = s.mainUI;
  CatchPage* page = s.catchPage;
  CatchForm* form = s.catchForm;
  NoticeBar* notice = s.noticeBar;
  ListJob* list = s.listJob;
  HistoryJob* history = s.historyJob;
  TrashPanel* trash = s.trashPanel;
  RecordsPanel* records = s.recordsPanel;
  for (std::size_t i = 0; i < s.listOpeners.size(); ++i) {
    Bind(s.listOpeners[i], [list, page, i] {
      if (const auto record = list->RecordAt(i)) page->Open(*record);
    });
  }
  for (std::size_t i = 0; i < s.historyOpeners.size(); ++i) {
    Bind(s.historyOpeners[i], [history, page, i] {
      if (const auto record = history->RecordAt(i)) page->Open(*record);
    });
  }
  Bind(s.btnCatchBack, [page] { page->Close(); });
  Bind(s.btnCatchEdit, [page] { page->Edit(); });
  Bind(s.btnCatchDelete, [page] { page->Remove(); });
  Bind(s.btnSaveNext, [form] { form->SaveAndAddAnother(); });
  Bind(s.btnNoticeUndo, [notice] { notice->Undo(); });

  const MainScreen screen = s;
  page->whenEditAsked = [ui, form, history](const logbook::Catch& record) {
    if (history->Owner().IsShown()) history->Close();
    ui->ClickAdd();
    form->BeginEdit(record);
  };
  page->whenRemoved = [screen, page, notice, history](const logbook::TrashEntry& removed) {
    // The notice lies under the overlays: the history goes, the list shows the log without it.
    if (history->Owner().IsShown()) history->Close();
    RefreshLists(screen);
    const std::int32_t number = removed.record.number;
    notice->Show(host::TrArgs("已删除「%1」", {ShortName(removed.record.name)}),
                 [screen, page, number] {
                   logbook::RestoreCatch(page->path + "/FishRecord.ini", number);
                   RefreshLists(screen);
                 });
  };
  form->whenAdded = [screen, form, notice](const logbook::Catch& saved) {
    RefreshLists(screen);  // the list, when it is shown beside the form
    notice->Show(host::TrArgs("已保存「%1」", {ShortName(saved.name)}), [screen, form, saved] {
      logbook::RemoveCatch(form->path + "/FishRecord.ini", saved);
      RefreshLists(screen);
    });
  };
  form->whenEdited = [ui, page](const logbook::Catch& saved) {
    ui->ClickList();
    page->Open(saved);
  };
  form->whenEditCancelled = [ui, page](const logbook::Catch& record) {
    ui->ClickList();
    page->Open(record);
  };
  trash->whenRestored = [screen, records](const logbook::Catch&) {
    RefreshLists(screen);
    records->Refresh();
  };
  for (std::size_t i = 0; i < s.trashRestore.size(); ++i) {
    Bind(s.trashRestore[i], [trash, i] { trash->Restore(i); });
  }
  Bind(s.btnTrashEmpty, [trash] { trash->AskEmpty(); });
  Bind(s.btnTrashCancel, [trash] { trash->CancelEmpty(); });
  // Emptying cannot be undone: without its backup it does not happen (the trash card says why).
  Bind(s.btnTrashConfirm, [trash, warning = s.backupWarning] {
    bool made = false;
    host::NamedText line = AutoBackup::BeforeBigChange(trash->path, made);
    if (!made) {
      trash->CancelEmpty();
      trash->statusText->SetText(host::TrArgs("没有清空：%1请稍后再试。", {std::move(line)}));
      trash->statusText->Owner().SetShown(true);
      return;
    }
    warning->Report(std::move(line));
    trash->ConfirmEmpty();
  });
}

// The backups' own buttons, and the day's backup before every change of the log: bound before the
// change's own handlers, so that it runs first.
void BindBackups(MainScreen& s) {
  BackupPanel* backups = s.backupPanel;
  BackupWarning* warning = s.backupWarning;
  const auto dailyFirst = [backups, warning] {
    warning->Report(AutoBackup::BeforeChange(backups->path));
  };
  for (host::Button* change : {s.btnSave, s.btnSaveNext, s.btnCatchDelete, s.btnNoticeUndo}) {
    Bind(change, dailyFirst);
  }
  for (host::Button* restore : s.trashRestore) Bind(restore, dailyFirst);
  s.logTransfer->beforeAppend = [](const std::string& saveDir) {
    bool made = false;
    return AutoBackup::BeforeBigChange(saveDir, made);
  };
  Bind(s.btnBackupWarningClose, [warning] { warning->Report({}); });

  Bind(s.btnBackupNow, [backups] { backups->BackupNow(); });
  Bind(s.btnBackupMerge, [backups] { backups->ChooseMerge(); });
  for (std::size_t i = 0; i < s.backupRestore.size(); ++i) {
    Bind(s.backupRestore[i], [backups, i] { backups->AskRestore(i); });
  }
  Bind(s.btnBackupConfirm, [backups] { backups->ConfirmRestore(); });
  Bind(s.btnBackupCancel, [backups] { backups->CancelRestore(); });
  Bind(s.btnBackupUndo, [backups] { backups->UndoRestore(); });
  Bind(s.btnBackupJobCancel, [backups] { backups->CancelJob(); });
  BackupFolderPanel* folder = s.backupFolder;
  Bind(s.btnSaveBackupFolder, [folder] { folder->ClickSave(); });
  const MainScreen screen = s;
  backups->afterChange = [screen] {
    RefreshLists(screen);
    screen.recordsPanel->Refresh();
  };
}

// On a wide window: the list beside the other tabs, the history over it, the catch page beside.
void BuildWideLayout(host::SceneObject& root, host::SceneObject& content, MainScreen& screen) {
  host::SceneObject* const list = screen.mainUI->panelList;
  content.EditProps([list](ViewProps& props) { props.side_pane = list; });
  screen.panelHistory->EditProps([&content](ViewProps& props) {
    props.wide_dock = &content;
    props.dock_side = true;
  });
  screen.panelCatch->EditProps([&content](ViewProps& props) { props.wide_dock = &content; });
  AdaptiveTabs& tabs = root.AddComponent<AdaptiveTabs>();
  tabs.stack = &content;
  tabs.side = list;
  CatchPage* const page = screen.catchPage;
  tabs.whenTabChanged = [page] {
    if (page->Owner().IsShown()) page->Close();
  };
  screen.adaptiveTabs = &tabs;
  // After the buttons' own handlers: the list is beside the new tab before anything is drawn.
  for (host::Button* button : {screen.btnList, screen.btnAdd, screen.btnChree, screen.btnRequire,
                               screen.btnEmptyAdd, screen.btnCatchEdit}) {
    Bind(button, [&tabs] { tabs.Follow(); });
  }
}

}  // namespace

MainScreen BuildMainScreen(host::Engine& engine) {
  MainScreen screen;
  host::SceneObject& root = engine.CreateObject("Screen");
  root.SetProps({.layout = Layout::Column, .role = Role::Screen});
  screen.root = &root;

  // The on-screen log first: its creation hook makes the logger (and the dispatcher) that the
  // server link writes to from MainUI's first frame on.
  ScreenLog& screenLog = root.AddComponent<ScreenLog>();
  screen.screenLog = &screenLog;
  MainUI& mainUI = root.AddComponent<MainUI>();
  screen.mainUI = &mainUI;
  // Before any panel reads the log: a removal or restore cut short is finished first.
  screen.logRecovery = &root.AddComponent<LogRecovery>();

  // A later start (the save folder is there) opens on the list; a first start on the add tab, so
  // that nothing reads the save folder before MainUI's first frame has made it.
  std::error_code ignored;
  const bool laterStart = std::filesystem::exists(host::Paths::PersistentData() + "/Save", ignored);

  BuildTopBar(root, screen, mainUI);
  host::SceneObject& content = Object(root, "content", {.layout = Layout::Stack, .stretch = 1});
  BuildListTab(content, screen, mainUI, laterStart);
  BuildAddTab(content, screen, mainUI, !laterStart);
  BuildThirdTab(content, screen, mainUI);
  screenLog.text_Log = &BuildFeedbackTab(content, screen, mainUI);
  BuildBackupWarning(root, screen);
  BuildNoticeBar(root, screen);
  BuildTabBar(root, screen);

  // Overlays, bottom to top: the privacy text can be opened from the consent panel.
  host::SceneObject& avatar = BuildUserPanel(root, screen, mainUI);
  TestDb& testDb = root.AddComponent<TestDb>();
  testDb.img = avatar.GetWidget<host::Image>();
  screen.testDb = &testDb;
  BuildHistoryPanel(root, screen);
  BuildCatchPage(root, screen);
  BuildStatsPanel(root, screen);
  BuildStatusPanel(root, screen, mainUI);
  BuildConsentPanel(root, screen, mainUI);
  BuildPrivacyPanel(root, screen, mainUI);

  BindBackups(screen);
  BindButtons(screen);
  BindLogKeeping(screen);
  BuildWideLayout(root, content, screen);
  return screen;
}

}  // namespace creel
