// Renders Creel's real window into a PNG (the README's screenshot): a fresh data folder, the
// notice accepted, a few catches saved through the add panel, then the chosen tab.
//   creel_screenshot OUT.png [list|add|settings|feedback|consent|user|status] [SERVER:PORT]
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/creel_app.h"

namespace {

void Click(QWidget& window, const char* name) {
  if (auto* button = window.findChild<QPushButton*>(name)) QTest::mouseClick(button, Qt::LeftButton);
}

void Type(QWidget& window, const char* name, const char* text) {
  if (auto* input = window.findChild<QWidget*>(name)) {
    input->setFocus();
    QInputMethodEvent event;
    event.setCommitString(QString::fromUtf8(text));
    QApplication::sendEvent(input, &event);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: creel_screenshot OUT.png [list|add|settings|feedback|consent|user|status]\n";
    return 2;
  }
  const std::string scene = argc > 2 ? argv[2] : "list";
  QApplication application(argc, argv);
  creel::app::ApplyLook(application);
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  const std::string endpoint = argc > 3 ? argv[3] : "127.0.0.1:1";
  auto open = [&endpoint] {
    auto made = std::make_unique<creel::app::CreelWindow>(creel::app::DefaultDataDirs());
    made->Screen().mainUI->serverEndpoint = endpoint;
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
    const char* catches[][2] = {{"鲫鱼", "0.8"}, {"鲤鱼", "3.2"}, {"翘嘴", "1.6"}, {"黄颡鱼", "0.35"}};
    for (const auto& [name, weight] : catches) {
      Click(first, "btnAdd");
      Type(first, "nameField", name);
      Type(first, "weightField", weight);
      Click(first, "btnSave");
    }
    // Shown as on any later start: the consent stored, the title back.
    window.reset();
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
  if (scene == "status") {
    Click(w, "btnRequire");
    Type(w, "requireInput", "希望能按鱼种统计总重量。");
    Click(w, "btnApply");
  }
  for (int i = 0; i < 10; ++i) {
    window->Frame();
    QTest::qWait(20);
  }
  w.setFocus();
  if (!w.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::cerr << "creel_screenshot: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
