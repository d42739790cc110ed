// Creel's real window driven through its widgets, found by objectName: the consent notice, the
// tabs, a catch with a Chinese name from entry to the list, the push preference, the overlays,
// and the feedback round trip against a small server on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/creel_app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/qt_environment.h"

namespace creel::app {
namespace {

// gtest owns the environment.
[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(
        new creel::testing::QtEnvironment([](QApplication& app) { ApplyLook(app); }));


std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using creel::testing::TempDir;

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
  }

  // Makes and starts the window; `endpoint` is where the feedback link goes (by default a port
  // on which nothing listens, so that no test talks to a server running on this machine).
  void Open(const std::string& endpoint = "127.0.0.1:1") {
    window.reset();
    window = std::make_unique<CreelWindow>(DefaultDataDirs());
    window->Screen().mainUI->serverEndpoint = endpoint;
    window->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->Window()));
    window->Frame();  // the start-up sequence runs at the first frame
  }

  template <class W = QWidget>
  W* Find(const char* name) const {
    W* widget = window->Window().findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Widgets of panels never shown yet are not made: they count as not visible.
  bool Visible(const char* name) const {
    const QWidget* widget = window->Window().findChild<QWidget*>(name);
    return widget != nullptr && widget->isVisible();
  }
  void Click(const char* name) {
    QPushButton* button = Find<QPushButton>(name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Text typed through the input method (how Chinese text arrives).
  static void Commit(QWidget* input, const QString& text) {
    input->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(input, &event);
  }
  void Accept() {
    QCheckBox* box = Find<QCheckBox>("isAccept");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
    Click("btnSure");
  }
  std::filesystem::path SaveDir() const { return home.Path() / "creel" / "Save"; }

  TempDir home;
  std::unique_ptr<CreelWindow> window;
};

TEST_F(AppTest, FirstStartAsksForConsentUntilTheBoxIsTicked) {
  Open();
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir()));
  EXPECT_TRUE(Visible("panelPricy"));
  EXPECT_TRUE(Find<QLabel>("title")->text().isEmpty());  // emptied on the very first start
  EXPECT_FALSE(Visible("tip"));

  Click("btnSure");  // not ticked: the hint, nothing stored
  EXPECT_TRUE(Visible("tip"));
  EXPECT_TRUE(Visible("panelPricy"));
  EXPECT_EQ(ReadFile(SaveDir() / "InitInfo.ini"), "");

  Accept();
  EXPECT_FALSE(Visible("panelPricy"));
  EXPECT_EQ(ReadFile(SaveDir() / "InitInfo.ini"), "\n[info]\nisPriacy=1\n");
  EXPECT_TRUE(Visible("panelAdd"));  // the tab under the notice

  // The next start remembers the consent.
  Open();
  EXPECT_FALSE(Visible("panelPricy"));
  EXPECT_FALSE(Find<QLabel>("title")->text().isEmpty());
}

TEST_F(AppTest, TabBarShowsOnePanelAndHighlightsItsTab) {
  Open();
  Accept();
  const std::vector<std::pair<const char*, const char*>> tabs = {
      {"btnList", "panelList"}, {"btnChree", "panelChree"}, {"btnRequire", "panelRequire"},
      {"btnAdd", "panelAdd"}, {"btnList", "panelList"}, {"btnList", "panelList"}};
  for (const auto& [tab, panel] : tabs) {
    Click(tab);
    for (const auto& [other_tab, other_panel] : tabs) {
      const bool current = std::string(other_panel) == panel;
      EXPECT_EQ(Visible(other_panel), current) << "after " << tab << ": " << other_panel;
      EXPECT_EQ(Find(other_tab)->property("current").toBool(), current) << other_tab;
    }
  }
}

TEST_F(AppTest, CatchWithAChineseNameIsSavedAndListed) {
  Open();
  Accept();
  ASSERT_TRUE(Visible("panelAdd"));
  Commit(Find("nameField"), QString::fromUtf8("鲫鱼"));
  QTest::keyClicks(Find<QLineEdit>("weightField"), "1.5");
  Commit(Find("tipsField"), QString::fromUtf8("水库北岸"));
  Click("btnSave");

  // The add panel closes, its inputs are emptied and the list shows the new catch on top.
  EXPECT_FALSE(Visible("panelAdd"));
  EXPECT_TRUE(Visible("panelList"));
  EXPECT_TRUE(Find<QLineEdit>("nameField")->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>("tipsField")->text().isEmpty());
  EXPECT_TRUE(Visible("row0"));
  EXPECT_EQ(Find<QLabel>("row0Name")->text(), QString::fromUtf8("鲫鱼"));
  EXPECT_EQ(Find<QLabel>("row0Weight")->text(), "1.5KG");
  EXPECT_FALSE(Find<QLabel>("row0Date")->text().isEmpty());
  EXPECT_FALSE(Visible("row1"));
  const std::string file = ReadFile(SaveDir() / "FishRecord.ini");
  EXPECT_NE(file.find("Name=鲫鱼"), std::string::npos) << file;
  EXPECT_EQ(file.find("水库北岸"), std::string::npos) << file;

  // A second catch goes on top of the first.
  Click("btnAdd");
  Commit(Find("nameField"), QString::fromUtf8("翘嘴"));
  Click("btnSave");
  EXPECT_EQ(Find<QLabel>("row0Name")->text(), QString::fromUtf8("翘嘴"));
  EXPECT_EQ(Find<QLabel>("row0Weight")->text(), "KG");
  EXPECT_EQ(Find<QLabel>("row1Name")->text(), QString::fromUtf8("鲫鱼"));
}

TEST_F(AppTest, AnEmptyNameIsNotSaved) {
  Open();
  Accept();
  QTest::keyClicks(Find<QLineEdit>("weightField"), "2");
  Click("btnSave");
  EXPECT_TRUE(Visible("panelAdd"));
  EXPECT_EQ(Find<QLineEdit>("weightField")->text(), "2");
  EXPECT_EQ(ReadFile(SaveDir() / "FishRecord.ini"), "");
}

TEST_F(AppTest, PushPreferenceConfirmsTheLatestChoice) {
  Open();
  Accept();
  Click("btnChree");
  EXPECT_FALSE(Visible("panelsure"));
  Click("btn1");
  EXPECT_TRUE(Visible("panelsure"));
  EXPECT_EQ(Find<QLabel>("sol")->text(), QString::fromUtf8("个性化推送已打开"));
  Click("btnCloseSure");
  EXPECT_FALSE(Visible("panelsure"));
  Click("btn2");
  EXPECT_TRUE(Visible("panelsure"));
  EXPECT_EQ(Find<QLabel>("sol")->text(), QString::fromUtf8("个性化推送已关闭"));
}

TEST_F(AppTest, OverlaysOpenAndCloseOverTheScreen) {
  Open();
  Accept();
  Click("btnUser");
  EXPECT_TRUE(Visible("panelUser"));
  EXPECT_EQ(Find("panelUser")->geometry(), window->Window().rect());
  EXPECT_NE(Find<QLabel>("userText")->text().indexOf(QString::fromStdString(SaveDir().string())), -1);
  Click("btnUserClose");
  EXPECT_FALSE(Visible("panelUser"));
  Click("btnPrecy");
  EXPECT_TRUE(Visible("panelPrecy"));
  Click("btnPrecyClose");
  EXPECT_FALSE(Visible("panelPrecy"));
}

// A feedback server in miniature: accepts one connection on a free port of 127.0.0.1, reads
// frames (4-byte little-endian length, payload) and answers each with one frame.
class TinyServer {
 public:
  TinyServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  TinyServer(const TinyServer&) = delete;
  TinyServer& operator=(const TinyServer&) = delete;

  [[nodiscard]] std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] bool Connected() const { return connected_; }
  [[nodiscard]] int Frames() const { return frames_; }

 private:
  bool WaitReadable(int fd) const {
    pollfd entry{fd, POLLIN, 0};
    while (!stop_) {
      if (poll(&entry, 1, 50) > 0) return true;
    }
    return false;
  }
  bool ReadAll(int fd, std::uint8_t* data, std::size_t size) const {
    while (size > 0) {
      if (!WaitReadable(fd)) return false;
      const ssize_t got = read(fd, data, size);
      if (got <= 0) return false;
      data += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }
  void Serve() {
    if (!WaitReadable(listener_)) return;
    const int peer = accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    connected_ = true;
    for (;;) {
      std::uint8_t header[4];
      if (!ReadAll(peer, header, 4)) break;
      const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) |
                                   (static_cast<std::uint32_t>(header[3]) << 24);
      if (length > (1U << 20)) break;
      std::vector<std::uint8_t> payload(length);
      if (!ReadAll(peer, payload.data(), length)) break;
      ++frames_;
      const std::string reply = "反馈已收到";
      std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(reply.size()), 0, 0, 0};
      frame.insert(frame.end(), reply.begin(), reply.end());
      if (write(peer, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) break;
    }
    close(peer);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<int> frames_{0};
  std::thread thread_;
};

TEST_F(AppTest, FeedbackIsSentAndConfirmedOnScreen) {
  TinyServer server;
  Open(server.Endpoint());
  // The link connects during the first frame.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.Connected(); }, 2000));
  Accept();
  Click("btnRequire");
  Commit(Find("requireInput"), QString::fromUtf8("很好用，谢谢！"));
  Click("btnApply");
  EXPECT_TRUE(Find<QPlainTextEdit>("requireInput")->toPlainText().isEmpty());
  EXPECT_TRUE(Visible("backPanel"));
  EXPECT_EQ(Find<QLabel>("backText")->text(), QString::fromUtf8("反馈发送中"));

  // The answer arrives on the link's thread and shows at a later frame (the timer runs them).
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Find<QLabel>("backText")->text() == QString::fromUtf8("反馈已成功发送"); }, 5000));
  EXPECT_EQ(server.Frames(), 1);
  EXPECT_TRUE(Visible("backPanel"));
  // The log tells of the connection and shows the server's answer.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Find<QPlainTextEdit>("text_Log")->toPlainText().contains(QString::fromUtf8("反馈已收到")); }, 2000));
  EXPECT_TRUE(Find<QPlainTextEdit>("text_Log")->toPlainText().contains(QString::fromUtf8("已连接")));

  Click("backBtn");
  EXPECT_FALSE(Visible("backPanel"));
}

}  // namespace
}  // namespace creel::app
