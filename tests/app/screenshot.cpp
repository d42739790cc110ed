// Renders Creel's real window into a PNG (the README's screenshots): a fresh data folder, the
// notice accepted, a few catches saved through the add panel, then the chosen tab.
//   creel_screenshot OUT.png [list|add|settings|feedback|consent|user|status|history|catch|edit|
//                    trash|suggest|deleted|stats|importing|backup|backupfolder] [SERVER:PORT]
//                    [--dark] [--long] [--width=PX] [--height=PX] [--focus=OBJECT]
//   --dark:   the desktop's palette is a dark one (the look picks its dark variant from it)
//   --long:   one more catch with a 44-character name and a 20-digit weight
//   --width, --height: the window's size (390 x 800 by default)
//   --focus:  the keyboard focus on that widget (by objectName), to show its focus ring
// "stats" adds two seasons of catches to the log (written straight into the file) and opens the
// statistics with the bar of May chosen. "importing" starts the import of a large CSV from the
// user panel and shows it while it reads. "backup" backs up now on 备份与恢复, then
// asks about restoring the older backup (the confirmation with its preview); "backupfolder" types
// a folder that is not there into the settings tab's backup folder.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QCompleter>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/creel_app.h"
#include "host/file_chooser.h"
#include "tests/support/temp_dir.h"

namespace {

void Click(QWidget& window, const char* name) {
  if (auto* button = window.findChild<QPushButton*>(name))
    QTest::mouseClick(button, Qt::LeftButton);
}

void Type(QWidget& window, const char* name, const char* text) {
  if (auto* input = window.findChild<QWidget*>(name)) {
    input->setFocus();
    QInputMethodEvent event;
    event.setCommitString(QString::fromUtf8(text));
    QApplication::sendEvent(input, &event);
  }
}

// Two seasons of catches (2025 and 2026), appended to the log file as the add panel writes them.
void AddSeasons(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const char* names[] = {"鲫鱼", "鲤鱼", "翘嘴", "黄颡鱼", "草鱼", "鳜鱼"};
  int number = 4;
  for (int year = 2025; year <= 2026; ++year) {
    for (int month = 3; month <= 11; ++month) {
      const int catches = (month >= 5 && month <= 9 ? 6 : 2) + (year - 2025) * (month % 3);
      for (int i = 0; i < catches; ++i) {
        ++number;
        const int day = 1 + (i * 7 + month) % 27;
        const double weight = 0.3 + ((number * 37) % 40) / 10.0;
        text += "\n[record" + std::to_string(number) + "]\nName=" + names[(number * 5 + i) % 6] +
                "\nDate=" + std::to_string(year) + "/" + std::to_string(month) + "/" +
                std::to_string(day) + "\nWeight=" + std::to_string(weight).substr(0, 4) + "\n";
      }
    }
  }
  const std::string counter = "count=4";
  if (const auto at = text.find(counter); at != std::string::npos)
    text.replace(at, counter.size(), "count=" + std::to_string(number));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: creel_screenshot OUT.png "
                 "[list|add|settings|feedback|consent|user|status|history|catch|edit|trash|"
                 "suggest|deleted|stats]"
                 " [SERVER:PORT] [--dark] [--long] [--width=PX] [--height=PX] [--focus=OBJECT]\n";
    return 2;
  }
  std::vector<std::string> positional;
  bool dark = false;
  bool long_texts = false;
  int width = creel::app::CreelWindow::kWidth;
  int height = creel::app::CreelWindow::kHeight;
  std::string focus;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dark") {
      dark = true;
    } else if (arg == "--long") {
      long_texts = true;
    } else if (arg.rfind("--width=", 0) == 0) {
      width = std::atoi(arg.c_str() + 8);
    } else if (arg.rfind("--height=", 0) == 0) {
      height = std::atoi(arg.c_str() + 9);
    } else if (arg.rfind("--focus=", 0) == 0) {
      focus = arg.substr(8);
    } else {
      positional.push_back(arg);
    }
  }
  const std::string scene = !positional.empty() ? positional[0] : "list";
  QApplication application(argc, argv);
  if (dark) {
    // A dark desktop palette, as a dark desktop theme sets it.
    QPalette desktop;
    desktop.setColor(QPalette::Window, QColor("#202124"));
    desktop.setColor(QPalette::WindowText, QColor("#e8eaed"));
    desktop.setColor(QPalette::Base, QColor("#303134"));
    desktop.setColor(QPalette::Text, QColor("#e8eaed"));
    QApplication::setPalette(desktop);
  }
  creel::app::ApplyLook(application);
  const creel::testing::TempDir home("creel-screenshot");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.Path().string()));
  const std::string endpoint = positional.size() > 1 ? positional[1] : "127.0.0.1:1";
  auto open = [&endpoint, width, height] {
    auto made = std::make_unique<creel::app::CreelWindow>(creel::app::DefaultDataDirs());
    made->Screen().mainUI->serverEndpoint = endpoint;
    made->Window().resize(width, height);
    made->Start();
    if (!QTest::qWaitForWindowExposed(&made->Window())) {
      std::cerr << "creel_screenshot: the window was not exposed\n";
    }
    made->Frame();
    return made;
  };
  auto window = open();
  if (scene != "consent") {
    QWidget& first = window->Window();
    auto* box = first.findChild<QCheckBox*>("isAccept");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
    Click(first, "btnSure");
    const char* catches[][2] = {
        {"鲫鱼", "0.8"}, {"鲤鱼", "3.2"}, {"翘嘴", "1.6"}, {"黄颡鱼", "0.35"}};
    for (const auto& [name, weight] : catches) {
      Click(first, "btnAdd");
      Type(first, "nameField", name);
      Type(first, "weightField", weight);
      if (std::string(name) == "黄颡鱼") Type(first, "noteField", "水库北岸，蚯蚓，傍晚");
      Click(first, "btnSave");
    }
    if (scene == "suggest") {
      for (const char* name : {"鲫鱼", "鲫花", "鲫鱼", "鲫鱼王"}) {
        Click(first, "btnAdd");
        Type(first, "nameField", name);
        Click(first, "btnSave");
      }
    }
    if (long_texts) {
      Click(first, "btnAdd");
      Type(first, "nameField",
           "长江中游某水库北岸老钓点深水区用酸玉米打窝后中午钓到的一条特别大的野生鲤鱼");
      Type(first, "weightField", "12345678901234567890");
      Click(first, "btnSave");
    }
    // Shown as on any later start: the consent stored, the title back.
    window.reset();
    if (scene == "stats") AddSeasons(home.File("creel/Save/FishRecord.ini"));
    window = open();
  }
  QWidget& w = window->Window();
  if (scene == "list") Click(w, "btnList");
  if (scene == "add") Click(w, "btnAdd");
  if (scene == "settings") {
    Click(w, "btnChree");
    Click(w, "btn1");
  }
  if (scene == "feedback") {
    Click(w, "btnRequire");
    Type(w, "requireInput", "希望能按鱼种统计总重量。");
  }
  if (scene == "user") Click(w, "btnUser");
  if (scene == "stats") {
    Click(w, "btnUser");
    Click(w, "btnStats");
    for (int i = 0; i < 50 && w.findChild<QWidget*>("statsMonthsChart") == nullptr; ++i) {
      window->Frame();
      QTest::qWait(20);
    }
    if (auto* chart = w.findChild<QWidget*>("statsMonthsChart")) {
      window->Frame();
      QTest::keyClick(chart, Qt::Key_Left);  // December, then four more to the left: August
      for (int i = 0; i < 4; ++i) QTest::keyClick(chart, Qt::Key_Left);
    }
  }
  if (scene == "history") {
    Click(w, "btnList");
    Click(w, "btnHistory");
  }
  if (scene == "status") {
    Click(w, "btnRequire");
    Type(w, "requireInput", "希望能按鱼种统计总重量。");
    Click(w, "btnApply");
  }
  const auto open_row = [&w](const char* row) {
    Click(w, "btnList");
    if (auto* frame = w.findChild<QWidget*>(row)) QTest::mouseClick(frame, Qt::LeftButton);
  };
  if (scene == "catch") open_row("row0");
  if (scene == "edit") {
    open_row("row0");
    Click(w, "btnCatchEdit");
  }
  if (scene == "deleted") {
    open_row("row1");
    Click(w, "btnCatchDelete");
  }
  if (scene == "trash") {
    open_row("row1");
    Click(w, "btnCatchDelete");
    open_row("row2");
    Click(w, "btnCatchDelete");
    Click(w, "btnUser");
    QApplication::processEvents();
    if (auto* area = w.findChild<QScrollArea*>("userScroll")) {
      if (auto* card = w.findChild<QWidget*>("trashCard")) area->ensureWidgetVisible(card, 0, 0);
    }
  }
  if (scene == "backup") {
    const auto settle = [&window] {
      for (int i = 0; i < 25; ++i) {
        window->Frame();
        QTest::qWait(20);
      }
    };
    Click(w, "btnUser");
    settle();
    Click(w, "btnBackupNow");
    settle();
    Click(w, "btnBackupRestore1");
    settle();
    if (auto* area = w.findChild<QScrollArea*>("userScroll")) {
      if (auto* card = w.findChild<QWidget*>("backupCard")) area->ensureWidgetVisible(card, 0, 0);
    }
  }
  if (scene == "backupfolder") {
    Click(w, "btnChree");
    Type(w, "backupFolderInput", "/media/card/渔获备份");
    for (int i = 0; i < 5; ++i) window->Frame();
    if (auto* area = w.findChild<QScrollArea*>("panelChree")) {
      if (auto* card = w.findChild<QWidget*>("backupFolderCard")) {
        area->ensureWidgetVisible(card, 0, 0);
      }
    }
  }
  if (scene == "suggest") {
    Click(w, "btnAdd");
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    if (auto* name = w.findChild<QLineEdit*>("nameField")) {
      name->setFocus();
      QTest::keyClicks(name, "");
      Type(w, "nameField", "鲫");
      name->setModified(true);
      for (int i = 0;
           i < 50 && (name->completer() == nullptr || !name->completer()->popup()->isVisible());
           ++i) {
        window->Frame();
        QTest::qWait(20);
      }
    }
  }
  if (scene == "importing") {
    // An import of a large file, caught while it reads (its progress and cancel button shown).
    const std::string csv = home.File("many.csv");
    {
      std::ofstream out(csv, std::ios::binary);
      out << "number,name,date,weight\n";
      for (int i = 0; i < 4000000; ++i) out << i << ",鲫鱼" << i << ",2024/5/1,1.5\n";
    }
    creel::host::FileChooser::Set([csv](const creel::host::FileChooser::Request&) { return csv; });
    Click(w, "btnUser");
    QApplication::processEvents();
    if (auto* area = w.findChild<QScrollArea*>("userScroll")) {
      if (auto* card = w.findChild<QWidget*>("transferCard")) area->ensureWidgetVisible(card, 0, 0);
    }
    Click(w, "btnImport");
    for (int i = 0; i < 40; ++i) {
      window->Frame();
      QTest::qWait(20);
    }
    if (auto* area = w.findChild<QScrollArea*>("userScroll")) {
      if (auto* cancel = w.findChild<QWidget*>("btnTransferCancel"))
        area->ensureWidgetVisible(cancel, 0, 40);
    }
  }
  for (int i = 0; i < 10; ++i) {
    window->Frame();
    QTest::qWait(20);
  }
  if (scene != "suggest") w.setFocus();  // no focus ring unless asked for
  if (QWidget* target =
          focus.empty() ? nullptr : w.findChild<QWidget*>(QString::fromStdString(focus))) {
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    target->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }
  QImage shot = w.grab().toImage();
  if (scene == "suggest") {
    // The suggestions are a pop-up window of their own: drawn onto the shot where it lies.
    auto* name = w.findChild<QLineEdit*>("nameField");
    if (QWidget* popup =
            name != nullptr && name->completer() != nullptr ? name->completer()->popup() : nullptr;
        popup != nullptr && popup->isVisible()) {
      QPainter painter(&shot);
      painter.drawImage(QPointF(popup->mapToGlobal(QPoint(0, 0)) - w.mapToGlobal(QPoint(0, 0))),
                        popup->grab().toImage());
    }
  }
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::cerr << "creel_screenshot: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
