// The screen layout: our "scene file". BuildMainScreen creates the whole scene of the one screen
// under a root object named "Screen" — every panel and widget, every component (MainUI,
// AddPanelJob, ListJob, CareerPanel, the on-screen log and the database test), fills every
// component's widget fields, binds every button to its handler and sets every caption. Call it
// after host::Paths is set (the user panel names the catch log's folder) and before
// Engine::Start.
//
// Object names: a widget or panel that a component field points to is named after the field
// ("panelList", "requireInput", "isAccept", "text_Log", ...); the other buttons are named "btn..."
// (see MainScreen). Every object's host::ViewProps (host/view_props.h) say how the view lays it
// out; a tab button's target is the tab panel it shows, so that the view highlights the tab
// whose panel is shown.
//
// What a person sees first: on a later start (the save directory "<persistent data>/Save" is there
// when the layout is built) the catch list; on a first start the add-a-catch tab, with the list
// tab hidden, so that nothing reads the save directory before MainUI's first frame has made it.
// The consent panel lies over either until the privacy notice has been accepted.
//
// The list tab's "全部渔获" opens the history overlay (HistoryJob: every catch, newest first, a
// page at a time, searched by name as one types). The user panel holds the personal records
// (RecordsPanel, read each time the panel opens) and the export and import of the log
// (LogTransfer, through host::FileChooser), in a scroll area between its heading and its close
// button; its "统计" opens the statistics overlay over it (StatsPanel: the charts, each with its
// figures as text and its PNG and SVG buttons; Esc closes it).
//
// The add card also holds a warning line, hidden at first: a save that fails says "保存失败：" and
// why (FormFailureText); the failure still goes to the console log. A save that goes through,
// clear and cancel hide it. A save without a name is refused without a message, as the add panel
// has always done, and both save buttons are disabled while the name is empty.
//
// Keeping the log: the add card's save buttons go through CatchForm (a date and a note besides
// the name and weight, "保存并再记一条", the edit mode); AddPanelJob's own third input (tipsField)
// stays in the scene, cleared by its handlers as always, but is never shown: the card's note
// input (noteField) is the one that is stored. A row of the list or the history opens the catch's
// page (panelCatch): 修改 opens the add card in edit mode, 删除 moves the catch to the trash and
// closes the history, if open, so that the notice "已删除「…」" with 撤销 can be reached. After a
// save the notice "已保存「…」" offers to take the new catch back out (into the trash). The user
// panel lists the trash (最近删除) with a restore per catch and, after asking, emptying it.
//
// Backups: the user panel's "备份与恢复" (BackupPanel) lists the backups and restores, undoes and
// merges; the settings tab names the backup folder (BackupFolderPanel). Before each change of the
// log (a save, a correction, a removal, a catch put back, an undo) the day's backup is made first
// (AutoBackup::BeforeChange); before an import and before emptying the trash an event backup too.
// A failed automatic backup does not stop the change: the line "backupWarning" over the notice bar
// says so. Emptying the trash is the exception: it cannot be undone, so it is refused (the trash
// card says why) when its backup could not be made.
//
// The feedback card starts with the link's line ("linkState") and 重新连接 ("btnReconnect", shown
// while not connected); "btnRestoreFeedback" under the input offers a text the server did not
// confirm; the status panel has its own 重新连接 ("btnStatusReconnect"). The settings tab ends with
// the feedback server's address ("serverCard", ServerSettingPanel), and the privacy text with the
// address in use ("precyServer").
//
// Wide windows (host::WidthClass::Wide): the list tab stays in a pane at the left of the tab
// panels while another tab is shown beside it (AdaptiveTabs); the history lies over that pane and
// the catch page in the pane beside it, neither of them modal there (host::ViewProps::wide_dock),
// and a catch page left open goes when another tab comes up. Below that width every tab and
// overlay is shown as on a phone.
//
// Ownership: the engine owns everything created; MainScreen holds non-owning pointers that stay
// valid for the engine's life.
// Threads: main thread only.
#pragma once

#include <array>

#include "host/engine.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "screens/adaptive_tabs.h"
#include "screens/add_panel_job.h"
#include "screens/backup_panel.h"
#include "screens/career_panel.h"
#include "screens/catch_form.h"
#include "screens/catch_page.h"
#include "screens/history_job.h"
#include "screens/language_panel.h"
#include "screens/list_job.h"
#include "screens/log_recovery.h"
#include "screens/log_transfer.h"
#include "screens/main_ui.h"
#include "screens/notice_bar.h"
#include "screens/records_panel.h"
#include "screens/server_setting_panel.h"
#include "screens/stats_panel.h"
#include "screens/trash_panel.h"

namespace creel {

class ScreenLog;
class TestDb;

struct MainScreen {
  host::SceneObject* root = nullptr;   // "Screen"
  MainUI* mainUI = nullptr;            // on the root
  AddPanelJob* addPanelJob = nullptr;  // on panelAdd
  ListJob* listJob = nullptr;          // on panelList
  CareerPanel* careerPanel = nullptr;  // on panelChree
  ScreenLog* screenLog = nullptr;      // on the root
  TestDb* testDb = nullptr;            // on the root

  // Top bar.
  host::Button* btnUser = nullptr;   // MainUI::ClickUserPanel
  host::Button* btnPrecy = nullptr;  // MainUI::ClickPanelprecy
  // Bottom tab bar.
  host::Button* btnList = nullptr;     // MainUI::ClickList
  host::Button* btnAdd = nullptr;      // MainUI::ClickAdd
  host::Button* btnChree = nullptr;    // MainUI::ClickChree
  host::Button* btnRequire = nullptr;  // MainUI::ClickRequire
  // Add panel. Save and cancel go on to the list tab once the panel has closed itself.
  host::Button* btnSave = nullptr;         // AddPanelJob::clickSrue
  host::Button* btnInit = nullptr;         // AddPanelJob::clickInit
  host::Button* btnClose = nullptr;        // AddPanelJob::clickClose
  host::TextLabel* saveWarning = nullptr;  // "saveWarning": why the last save did not go through
  // Push preference (third tab).
  host::Button* btn1 = nullptr;          // CareerPanel::Clicksure(true)
  host::Button* btn2 = nullptr;          // CareerPanel::Clicksure(false)
  host::Button* btnShowSure = nullptr;   // CareerPanel::ShowPanel(true)
  host::Button* btnCloseSure = nullptr;  // CareerPanel::ShowPanel(false)
  // Feedback tab and status panel.
  host::Button* btnApply = nullptr;  // MainUI::ClickApplyFankui
  host::Button* backBtn = nullptr;   // MainUI::ClickBackBtn
  // The link: reconnect on the tab and on the status panel (which it closes first), the restore
  // of a text the server did not confirm, and the server's address on the settings tab.
  host::Button* btnReconnect = nullptr;         // MainUI::ClickReconnect
  host::Button* btnStatusReconnect = nullptr;   // MainUI::ClickBackBtn, then ClickReconnect
  host::Button* btnRestoreFeedback = nullptr;   // MainUI::ClickRestoreFeedback
  ServerSettingPanel* serverSetting = nullptr;  // on serverCard
  host::Button* btnSaveServer = nullptr;        // ServerSettingPanel::ClickSave
  // The language on the settings tab ("languageCard"): 跟随系统, 中文, English.
  LanguagePanel* languagePanel = nullptr;
  host::Button* btnLanguageSystem = nullptr;
  host::Button* btnLanguageChinese = nullptr;
  host::Button* btnLanguageEnglish = nullptr;
  // Consent panel.
  host::Button* btnSure = nullptr;         // MainUI::ClickSure
  host::Button* btnReadPrivacy = nullptr;  // MainUI::ClickPanelprecy
  // Overlay close buttons.
  host::Button* btnUserClose = nullptr;   // MainUI::ClickUserPanel
  host::Button* btnPrecyClose = nullptr;  // MainUI::ClickPanelprecy

  // The list's row slots ("row0" ... "row19", children of contentPanel), hidden until filled.
  std::array<host::SceneObject*, ListJob::kRows> rows{};
  // The list's empty state ("emptyState": one line and a button to the add tab).
  host::SceneObject* emptyState = nullptr;
  host::Button* btnEmptyAdd = nullptr;  // MainUI::ClickAdd

  // History overlay ("panelHistory"): every catch, a page at a time, with a search by name.
  host::SceneObject* panelHistory = nullptr;
  HistoryJob* historyJob = nullptr;         // on panelHistory
  host::Button* btnHistory = nullptr;       // on the list tab: shows panelHistory
  host::Button* btnHistoryPrev = nullptr;   // HistoryJob::PreviousPage
  host::Button* btnHistoryNext = nullptr;   // HistoryJob::NextPage
  host::Button* btnHistoryClose = nullptr;  // HistoryJob::Close (Esc)
  std::array<host::SceneObject*, HistoryJob::kRows>
      historyRows{};  // "historyRow0" ... : date, name, weight

  // User panel: personal records, export and import.
  RecordsPanel* recordsPanel = nullptr;       // on recordsCard
  LogTransfer* logTransfer = nullptr;         // on transferCard
  host::Button* btnExportCsv = nullptr;       // LogTransfer::ExportCsv
  host::Button* btnExportJson = nullptr;      // LogTransfer::ExportJson
  host::Button* btnImport = nullptr;          // LogTransfer::ChooseImport
  host::Button* btnImportConfirm = nullptr;   // LogTransfer::ConfirmImport (then the list again)
  host::Button* btnImportCancel = nullptr;    // LogTransfer::CancelImport
  host::Button* btnTransferCancel = nullptr;  // LogTransfer::CancelJob; shown while one runs

  // Keeping the log: a catch's own page, correcting and removing it, the trash, quick entry.
  LogRecovery* logRecovery = nullptr;  // on the root: finishes a half-done removal at start
  CatchForm* catchForm = nullptr;      // on panelAdd, beside addPanelJob
  host::DateInput* dateField = nullptr;
  host::TextInput* noteField = nullptr;
  host::Button* btnSaveNext = nullptr;  // CatchForm::SaveAndAddAnother
  // The catch page ("panelCatch", an overlay over the list and the history; Esc: back).
  host::SceneObject* panelCatch = nullptr;
  CatchPage* catchPage = nullptr;
  host::Button* btnCatchEdit = nullptr;    // CatchPage::Edit, then the add form in edit mode
  host::Button* btnCatchDelete = nullptr;  // CatchPage::Remove, then the undo notice
  host::Button* btnCatchBack = nullptr;    // CatchPage::Close
  // What a click, a tap or Enter on a row of the list or the history clicks (on hidden objects).
  std::array<host::Button*, ListJob::kRows> listOpeners{};
  std::array<host::Button*, HistoryJob::kRows> historyOpeners{};
  // The notice at the bottom ("noticeBar": "已保存「…」", "已删除「…」" with 撤销).
  NoticeBar* noticeBar = nullptr;
  host::Button* btnNoticeUndo = nullptr;  // NoticeBar::Undo
  // The trash on the user panel ("trashCard", 最近删除).
  TrashPanel* trashPanel = nullptr;
  std::array<host::Button*, TrashPanel::kRows> trashRestore{};  // TrashPanel::Restore(i)
  host::Button* btnTrashEmpty = nullptr;                        // TrashPanel::AskEmpty
  host::Button* btnTrashConfirm = nullptr;                      // TrashPanel::ConfirmEmpty
  host::Button* btnTrashCancel = nullptr;                       // TrashPanel::CancelEmpty

  // Statistics overlay ("panelStats"), opened from the user panel ("btnStats").
  host::SceneObject* panelStats = nullptr;
  StatsPanel* statsPanel = nullptr;        // on panelStats
  host::Button* btnStats = nullptr;        // in the user panel: shows panelStats
  host::Button* btnStatsPrev = nullptr;    // StatsPanel::PreviousScope
  host::Button* btnStatsNext = nullptr;    // StatsPanel::NextScope
  host::Button* btnStatsCount = nullptr;   // StatsPanel::SetByWeight(false)
  host::Button* btnStatsWeight = nullptr;  // StatsPanel::SetByWeight(true)
  std::array<host::Button*, StatsPanel::kCharts> btnStatsPng{};  // StatsPanel::SaveChart(i, false)
  std::array<host::Button*, StatsPanel::kCharts> btnStatsSvg{};  // StatsPanel::SaveChart(i, true)
  host::Button* btnStatsClose = nullptr;                         // hides panelStats (Esc)
  // Backups: 备份与恢复 on the user panel ("backupCard"), the backup folder on the settings tab
  // ("backupFolderCard"), and the line that tells of a failed automatic backup ("backupWarning").
  BackupPanel* backupPanel = nullptr;
  host::Button* btnBackupNow = nullptr;                           // BackupPanel::BackupNow
  host::Button* btnBackupMerge = nullptr;                         // BackupPanel::ChooseMerge
  std::array<host::Button*, BackupPanel::kRows> backupRestore{};  // BackupPanel::AskRestore(i)
  host::Button* btnBackupConfirm = nullptr;                       // BackupPanel::ConfirmRestore
  host::Button* btnBackupCancel = nullptr;                        // BackupPanel::CancelRestore
  host::Button* btnBackupUndo = nullptr;                          // BackupPanel::UndoRestore
  host::Button* btnBackupJobCancel = nullptr;  // BackupPanel::CancelJob; shown while it can stop
  BackupFolderPanel* backupFolder = nullptr;
  host::Button* btnSaveBackupFolder = nullptr;  // BackupFolderPanel::ClickSave
  BackupWarning* backupWarning = nullptr;
  host::Button* btnBackupWarningClose = nullptr;  // hides backupWarning

  // Wide windows: the list beside the tab shown, the history docked over it and the catch page
  // beside it (AdaptiveTabs, on the root; the view tells it the width class).
  AdaptiveTabs* adaptiveTabs = nullptr;
};

MainScreen BuildMainScreen(host::Engine& engine);

}  // namespace creel
