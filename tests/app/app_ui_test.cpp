// Creel's real window driven through its widgets, found by objectName: what only the whole window
// shows (the keyboard and the mouse under its overlays, touch, sizes, contrast, the first paint,
// the window's own timer running the feedback link against a small server on 127.0.0.1, a second
// start of the program). What a panel does with a click is the screens' tests' business; how a
// widget follows its scene object, the view's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/creel_app.h"
#include "app/palette.h"
#include "host/widgets.h"
#include "screens/history_job.h"
#include "screens/layout.h"
#include "tests/app/window_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/touch.h"
#include "tests/support/widget_lookup.h"

namespace creel::app {
namespace {

using window_tests::ReadFile;

class AppTest : public window_tests::WindowTest {
 protected:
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
  // Saves `count` catches from the add tab, named 鲫鱼0, 鲫鱼1 and on.
  void AddCatches(int count) {
    for (int i = 0; i < count; ++i) {
      Click("btnAdd");
      Commit(Find("nameField"), QString::fromUtf8("鲫鱼") + QString::number(i));
      Click("btnSave");
    }
  }
  bool FocusIn(const char* overlay) const {
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* veil = window->Window().findChild<QWidget*>(overlay);
    return focus != nullptr && veil != nullptr && veil->isAncestorOf(focus);
  }
};

// A listener on 127.0.0.1 with a thread that accepts one connection and hands it to `talk`
// (which must return soon once `stop` is set). Keep it as the last member of its owner: it joins
// its thread before the owner's other members go.
class LoopbackListener {
 public:
  using Talk = std::function<void(int peer)>;

  explicit LoopbackListener(Talk talk) : talk_(std::move(talk)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0) {
      close(listener_);
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackListener() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  [[nodiscard]] std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] bool Connected() const { return connected_; }
  [[nodiscard]] bool Stopping() const { return stop_; }

  // Waits until the descriptor is readable; false once the listener stops.
  [[nodiscard]] bool WaitReadable(int fd) const {
    pollfd entry{fd, POLLIN, 0};
    while (!stop_) {
      if (poll(&entry, 1, 50) > 0) return true;
    }
    return false;
  }

 private:
  void Serve() {
    if (!WaitReadable(listener_)) return;
    const int peer = accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    connected_ = true;
    talk_(peer);
    close(peer);
  }

  Talk talk_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::thread thread_;
};

// A feedback server in miniature: accepts one connection on a free port of 127.0.0.1, reads
// frames (4-byte little-endian length, payload) and answers each with one frame.
class TinyServer {
 public:
  [[nodiscard]] std::string Endpoint() const { return listener_.Endpoint(); }
  [[nodiscard]] bool Connected() const { return listener_.Connected(); }
  [[nodiscard]] int Frames() const { return frames_; }

 private:
  bool WaitReadable(int fd) const { return listener_.WaitReadable(fd); }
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
  void Talk(int peer) {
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
  }

  std::atomic<int> frames_{0};
  LoopbackListener listener_{[this](int peer) { Talk(peer); }};  // last: joins first
};

TEST_F(AppTest, FeedbackIsSentAndConfirmedOnScreen) {
  TinyServer server;
  OpenWindow(server.Endpoint());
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
      [&] { return Find<QLabel>("backText")->text() == QString::fromUtf8("反馈已成功发送"); },
      5000));
  EXPECT_EQ(server.Frames(), 1);
  EXPECT_TRUE(Visible("backPanel"));
  // The log tells of the connection and shows the server's answer.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Find<QPlainTextEdit>("text_Log")
            ->toPlainText()
            .contains(QString::fromUtf8("反馈已收到"));
      },
      2000));
  EXPECT_TRUE(
      Find<QPlainTextEdit>("text_Log")->toPlainText().contains(QString::fromUtf8("已连接")));

  Click("backBtn");
  EXPECT_FALSE(Visible("backPanel"));
}

// The link's line on the feedback tab, through the window: not connected at first, 重新连接 says
// it connects and then to where; the submit button is disabled until something is typed.
TEST_F(AppTest, TheFeedbackTabTellsTheLinkStateAndReconnectsOnRequest) {
  OpenWindow();  // nothing listens there
  Accept();
  Click("btnRequire");
  EXPECT_EQ(Find<QLabel>("linkState")->text(), QString::fromUtf8("未连接到反馈服务器"));
  ASSERT_TRUE(Visible("btnReconnect"));
  EXPECT_FALSE(Find<QPushButton>("btnApply")->isEnabled());
  Commit(Find("requireInput"), QString::fromUtf8("  "));
  EXPECT_FALSE(Find<QPushButton>("btnApply")->isEnabled());
  Commit(Find("requireInput"), QString::fromUtf8("鱼"));
  EXPECT_TRUE(Find<QPushButton>("btnApply")->isEnabled());

  TinyServer server;
  window->Screen().mainUI->serverEndpoint = server.Endpoint();
  Click("btnReconnect");
  EXPECT_EQ(Find<QLabel>("linkState")->text(), QString::fromUtf8("正在连接…"));
  EXPECT_FALSE(Visible("btnReconnect"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Find<QLabel>("linkState")->text() ==
               QString::fromStdString("已连接到 " + server.Endpoint());
      },
      5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.Connected(); }, 2000));
  EXPECT_FALSE(Visible("btnReconnect"));
  Click("btnApply");
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.Frames() == 1; }, 5000));
}

// Keyboard only, on a first start: Tab, typing, Space and Enter never reach the add form or the
// feedback form under the consent panel; neither do clicks.
TEST_F(AppTest, NothingUnderTheConsentPanelTakesKeysOrClicks) {
  TinyServer server;
  OpenWindow(server.Endpoint());
  Activate();
  ASSERT_TRUE(Visible("panelPricy"));
  EXPECT_TRUE(FocusIn("panelPricy"));
  for (int i = 0; i < 40; ++i) {
    Key(i % 7 == 3 ? Qt::Key_Backtab : Qt::Key_Tab);
    ASSERT_TRUE(FocusIn("panelPricy"))
        << "Tab " << i << " reached " << QApplication::focusWidget()->objectName().toStdString();
    const QString name = QApplication::focusWidget()->objectName();
    QTest::keyClicks(QApplication::focusWidget(), "pike1");
    // Ticking the box and agreeing would be a real consent: everything else gets its keys.
    if (name != "isAccept" && name != "btnReadPrivacy") {
      Key(Qt::Key_Space);
      Key(Qt::Key_Return);
    }
  }
  for (const char* below : {"btnSave", "btnAdd", "btnRequire", "nameField", "btnUser"}) {
    QTest::mouseClick(Find(below), Qt::LeftButton);
  }
  QTest::keyClicks(Find("nameField"), "pike");
  EXPECT_TRUE(Find<QLineEdit>("nameField")->text().isEmpty());
  QTest::qWait(100);
  EXPECT_EQ(ReadFile(SaveDir() / "FishRecord.ini"), "");
  EXPECT_EQ(ReadFile(SaveDir() / "InitInfo.ini"), "");
  EXPECT_EQ(server.Frames(), 0);
  EXPECT_TRUE(Visible("panelPricy"));
  EXPECT_FALSE(Visible("panelUser"));
}

// The keys reach the real handlers: Enter in the add form writes the catch into the log, Ctrl+Enter
// in the feedback sends it to the server (which key presses which button, and that a plain Enter
// is a new line, the view's tests check).
TEST_F(AppTest, EnterInTheAddFormSavesAndCtrlEnterSendsTheFeedback) {
  TinyServer server;
  OpenWindow(server.Endpoint());
  Activate();
  Accept();
  Find("nameField")->setFocus();
  QTest::keyClicks(Find("nameField"), "pike");
  Find("weightField")->setFocus();
  QTest::keyClicks(Find("weightField"), "2.5");
  Key(Qt::Key_Return);
  EXPECT_NE(ReadFile(SaveDir() / "FishRecord.ini").find("Name=pike"), std::string::npos);
  EXPECT_TRUE(Visible("panelList"));

  Click("btnRequire");
  Find("requireInput")->setFocus();
  QTest::keyClicks(Find("requireInput"), "nice");
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(Visible("backPanel"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.Frames() == 1; }, 5000));
}

using testing::TouchDrag;

// The list and the history scroll under a finger dragged upwards over them.
TEST_F(AppTest, AFingerDragScrollsTheListAndTheHistory) {
  OpenWindow();
  Accept();
  AddCatches(16);
  ASSERT_TRUE(Visible("panelList"));
  for (const auto& [opener, area_name] :
       {std::pair{"", "panelList"}, {"btnHistory", "historyScroll"}}) {
    // Opened while the list still glides from its flick.
    if (*opener != '\0') Click(opener);
    // The history reads the log off the window's thread: its rows come a few frames later.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          window->Frame();
          return !window->Screen().historyJob->Busy();
        },
        5000));
    QApplication::processEvents();
    auto* area = Find<QScrollArea>(area_name);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->isVisible()) << area_name;
    QScrollBar& bar = *area->verticalScrollBar();
    ASSERT_GT(bar.maximum(), 150) << area_name;
    ASSERT_EQ(bar.value(), 0) << area_name;
    const QPoint middle =
        area->viewport()->mapTo(&window->Window(), area->viewport()->rect().center());
    const int reach = std::min(120, area->viewport()->height() / 3);
    TouchDrag(window->Window(), middle + QPoint(0, reach), -2 * reach);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.value() >= reach / 2; }, 5000))
        << area_name << " at " << bar.value();
    EXPECT_LE(bar.value(), bar.maximum());
  }
  EXPECT_TRUE(Visible("panelHistory"));  // the drag over its rows opened nothing else
}

// Every control a finger may touch is at least 48 px high, on each tab and overlay.
TEST_F(AppTest, EveryTouchTargetIsAtLeast48PixelsHigh) {
  OpenWindow();
  const auto check = [&](const std::string& where) {
    QApplication::processEvents();
    int seen = 0;
    for (QWidget* widget : window->Window().findChildren<QWidget*>()) {
      // A date edit is one target: the line inside it is not one of its own.
      const bool in_date = qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr;
      const bool target = qobject_cast<QPushButton*>(widget) != nullptr ||
                          (qobject_cast<QLineEdit*>(widget) != nullptr && !in_date) ||
                          qobject_cast<QCheckBox*>(widget) != nullptr ||
                          qobject_cast<QAbstractSpinBox*>(widget) != nullptr;
      if (!target || !widget->isVisible()) continue;
      ++seen;
      EXPECT_GE(widget->height(), 48) << where << ": " << widget->objectName().toStdString();
    }
    EXPECT_GT(seen, 0) << where;
  };
  check("consent");
  Click("btnReadPrivacy");
  check("privacy over the consent");
  Click("btnPrecyClose");
  Accept();
  Click("btnAdd");
  Commit(Find("nameField"), QString::fromUtf8("鲫鱼"));
  Click("btnSave");
  const std::vector<std::pair<std::vector<const char*>, const char*>> states = {
      {{"btnList"}, "list"},
      {{"btnAdd"}, "add"},
      {{"btnChree"}, "settings"},
      {{"btn1"}, "push confirmation"},
      {{"btnCloseSure", "btnRequire"}, "feedback"},
      {{"btnUser"}, "user"},
      {{"btnUserClose", "btnPrecy"}, "privacy"},
      {{"btnPrecyClose", "btnList", "btnHistory"}, "history"},
  };
  for (const auto& [clicks, where] : states) {
    for (const char* name : clicks) Click(name);
    check(where);
  }
}

// The window opens phone-sized on a screen wider than a phone's, as every screen these tests run
// on is (offscreen 800 x 800, Xvfb's and Weston's 1280 x 1024): 390 x 800, less what the screen
// lacks, the window manager's frame counted against the screen too.
TEST_F(AppTest, TheWindowsSizeFollowsTheScreen) {
  OpenWindow();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GT(available.width(), 430) << "a phone-sized test screen, which the window would fill";
  const QSize decoration = window->Window().frameGeometry().size() - window->Window().size();
  EXPECT_EQ(window->Window().size(), QSize(390, 800).boundedTo(available.size() - decoration))
      << available.width() << "x" << available.height();
  EXPECT_TRUE(available.contains(window->Window().frameGeometry()));
}

// A catch whose name and weight are far wider than the window: every row's weight stays inside it.
TEST_F(AppTest, LongNamesAndWeightsStayInsideTheWindow) {
  OpenWindow();
  Accept();
  for (const char* name : {"鲫鱼", "鲤鱼"}) {
    Click("btnAdd");
    Commit(Find("nameField"), QString::fromUtf8(name));
    QTest::keyClicks(Find("weightField"), "1.5");
    Click("btnSave");
  }
  ASSERT_TRUE(Visible("row1"));
  // Texts longer than any input lets through, put in the rows as a list could show them.
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "鲤";
  window->Engine().Find("row0Name")->GetWidget<host::TextLabel>()->SetText(long_name);
  window->Engine()
      .Find("row0Weight")
      ->GetWidget<host::TextLabel>()
      ->SetText(std::string(40, '9') + "KG");
  window->Frame();
  for (const int width : {390, 360, 1200}) {
    window->Window().resize(width, 800);
    QApplication::processEvents();
    const QRect inside = window->Window().rect();
    EXPECT_EQ(window->Window().width(), width);
    for (const char* part : {"row0Weight", "row1Weight", "row0Name", "row0Date", "contentPanel"}) {
      const QWidget* widget = Find(part);
      const QRect mapped(widget->mapTo(&window->Window(), QPoint(0, 0)), widget->size());
      EXPECT_TRUE(inside.contains(mapped)) << part << " at width " << width;
    }
    // The short weight of the other row is whole.
    const auto* weight = Find<QLabel>("row1Weight");
    EXPECT_GE(weight->width(), weight->fontMetrics().horizontalAdvance(weight->text()));
  }
  EXPECT_EQ(Find("row0Name")->toolTip().toStdString(), long_name);
}

// The first picture a returning user sees is the one start-up decided: no consent panel.
class FirstPaint final : public QObject {
 public:
  std::function<void()> on_paint;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && on_paint) {
      on_paint();
      on_paint = nullptr;
    }
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(AppTest, TheFirstPaintOfAUsedInstallationShowsNoConsentPanel) {
  WriteConsent();
  window = std::make_unique<CreelWindow>(DefaultDataDirs());
  window->Screen().mainUI->serverEndpoint = "127.0.0.1:1";
  bool painted = false;
  bool consent_shown = true;
  QString title;
  FirstPaint filter;
  filter.on_paint = [&] {
    painted = true;
    consent_shown = Visible("panelPricy");
    if (auto* label = window->Window().findChild<QLabel*>("title")) title = label->text();
  };
  window->Window().installEventFilter(&filter);
  window->Start();
  EXPECT_TRUE(painted) << "Start paints the window before it returns";
  EXPECT_TRUE(QTest::qWaitFor([&] { return painted; }, 2000));
  EXPECT_FALSE(consent_shown);
  EXPECT_FALSE(title.isEmpty());
  window->Window().removeEventFilter(&filter);
}

// Every visible text against what is drawn behind it, under a light and a dark desktop palette.
class AppContrastTest : public AppTest, public ::testing::WithParamInterface<bool> {
 protected:
  ~AppContrastTest() override {
    window.reset();
    ApplyLook(*qApp, Variant::kLight);
  }

  void ExpectTextsRead(const char* where) {
    window->Frame();
    QApplication::processEvents();
    QWidget& top = window->Window();
    const QImage shot = top.grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    int checked = 0;
    for (QLabel* label : top.findChildren<QLabel*>()) {
      // Texts under an overlay's veil are disabled and dimmed on purpose.
      if (!label->isVisible() || !label->isEnabled() || label->text().isEmpty()) continue;
      // Only what is on screen: a label in a scroll area may lie partly outside its view.
      const QRect seen = label->visibleRegion().boundingRect();
      const QRect rect =
          QRect(label->mapTo(&top, seen.topLeft()), seen.size()).intersected(top.rect());
      if (rect.isEmpty()) continue;
      std::map<QRgb, int> counts;  // the most common colour is the background
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
          ++counts[shot.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale))];
        }
      }
      const auto background = std::max_element(
          counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
      const QColor drawn = label->palette().color(label->foregroundRole());
      const QFont font = label->font();
      const bool large = font.pixelSize() >= 24 || (font.pixelSize() >= 18 && font.bold());
      EXPECT_GE(ContrastRatio(drawn, QColor(background->first)), large ? 3.0 : 4.5)
          << label->objectName().toStdString() << " (" << where
          << "): " << drawn.name().toStdString() << " on "
          << QColor(background->first).name().toStdString();
      ++checked;
    }
    EXPECT_GT(checked, 0) << where;
  }
};

TEST_P(AppContrastTest, EveryVisibleTextReadsOnItsBackground) {
  const bool dark = GetParam();
  QPalette desktop;  // as a desktop theme sets it
  desktop.setColor(QPalette::Window, dark ? QColor("#202124") : QColor("#f0f0f0"));
  desktop.setColor(QPalette::WindowText, dark ? QColor("#e8eaed") : QColor("#202124"));
  desktop.setColor(QPalette::Base, dark ? QColor("#303134") : QColor("#ffffff"));
  desktop.setColor(QPalette::Text, dark ? QColor("#e8eaed") : QColor("#202124"));
  QApplication::setPalette(desktop);
  ApplyLook(*qApp);
  EXPECT_EQ(IsDark(QApplication::palette()), dark);  // the variant follows the desktop

  OpenWindow();
  ExpectTextsRead("consent");
  Accept();
  ExpectTextsRead("add");
  Commit(Find("nameField"), QString::fromUtf8("鲫鱼"));
  QTest::keyClicks(Find<QLineEdit>("weightField"), "1.5");
  Click("btnSave");
  ExpectTextsRead("list");
  Click("btnChree");
  Click("btn1");
  ExpectTextsRead("settings");
  Click("btnRequire");
  ExpectTextsRead("feedback");
  Click("btnUser");
  ExpectTextsRead("user");
  Click("btnUserClose");
  Click("btnPrecy");
  ExpectTextsRead("privacy");
}

INSTANTIATE_TEST_SUITE_P(DesktopPalettes, AppContrastTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Dark" : "Light";
                         });

// A server that, once the window has connected, floods it: 100,000 small frames, then one frame
// of 10 MiB. The window's main thread must keep turning meanwhile.
class FloodServer {
 public:
  [[nodiscard]] std::string Endpoint() const { return listener_.Endpoint(); }
  [[nodiscard]] bool Connected() const { return listener_.Connected(); }

 private:
  // Writes it all unless the peer goes away or the server stops.
  bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) const {
    while (size > 0 && !listener_.Stopping()) {
      pollfd entry{fd, POLLOUT, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      const ssize_t wrote = send(fd, data, size, MSG_NOSIGNAL);
      if (wrote <= 0) return false;
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
    }
    return size == 0;
  }
  static void Header(std::vector<std::uint8_t>& out, std::uint32_t length) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  void Talk(int peer) const {
    std::vector<std::uint8_t> small;
    const std::string text = "flood";
    for (int i = 0; i < 1000; ++i) {  // 1,000 frames per write, 100 writes
      Header(small, static_cast<std::uint32_t>(text.size()));
      small.insert(small.end(), text.begin(), text.end());
    }
    bool open = true;
    for (int i = 0; i < 100 && open; ++i) open = WriteAll(peer, small.data(), small.size());
    if (open) {
      std::vector<std::uint8_t> big;
      constexpr std::uint32_t kBig = 10U << 20;
      Header(big, kBig);
      big.resize(big.size() + kBig, 'x');
      WriteAll(peer, big.data(), big.size());
    }
    // Keep the connection up until the test ends.
    while (listener_.WaitReadable(peer)) {
      char sink[4096];
      if (read(peer, sink, sizeof sink) <= 0) break;
    }
  }

  LoopbackListener listener_{[this](int peer) { Talk(peer); }};
};

TEST_F(AppTest, TheWindowStaysResponsiveWhileAServerFloodsIt) {
  FloodServer server;
  OpenWindow(server.Endpoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connected(); }, 5000));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr qint64 kMaxGapMs = 250;  // sanitizers slow every step down
#else
  constexpr qint64 kMaxGapMs = 100;
#endif
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 max_gap = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
    const qint64 now = clock.elapsed();
    max_gap = std::max(max_gap, now - last);
    last = now;
  });
  tick.start(10);
  QTest::qWait(2000);
  tick.stop();
  EXPECT_LE(max_gap, kMaxGapMs) << "the main thread stalled";
  EXPECT_GT(last, 1500);
}

// The real program, twice, offscreen: the second start brings the first to the front and leaves
// with 0 without touching any data; after a crash the lock and socket left behind are taken over.
TEST(AppProcessTest, ASecondStartRaisesTheFirstAndLeaves) {
  creel::testing::TempDir dir;
  const std::filesystem::path runtime = dir.Path() / "run";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const auto environment = [&](const char* data) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir.Path() / data).string()));
    std::filesystem::create_directories(dir.Path() / data);
    return env;
  };
  const std::filesystem::path socket_file =
      runtime / ("creel-" + std::to_string(getuid()) + ".socket");
  const auto wait_for_socket = [&] {
    return QTest::qWaitFor([&] { return std::filesystem::exists(socket_file); }, 15000);
  };

  QProcess first;
  first.setProcessEnvironment(environment("first"));
  first.start(CREEL_BINARY, {});
  ASSERT_TRUE(first.waitForStarted(5000));
  ASSERT_TRUE(wait_for_socket());

  QProcess second;
  second.setProcessEnvironment(environment("second"));
  second.start(CREEL_BINARY, {});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "second")) << "the second start made data";
  QByteArray said;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        said += first.readAllStandardError();
        return said.contains("brought the window to the front");
      },
      5000))
      << said.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  // A crash leaves the lock and the socket file behind: the next start takes over.
  first.kill();
  first.waitForFinished(5000);
  ASSERT_TRUE(std::filesystem::exists(socket_file));
  QProcess third;
  third.setProcessEnvironment(environment("third"));
  third.start(CREEL_BINARY, {});
  ASSERT_TRUE(third.waitForStarted(5000));
  EXPECT_FALSE(third.waitForFinished(1500)) << third.readAllStandardError().toStdString();
  EXPECT_EQ(third.state(), QProcess::Running);
  third.kill();
  third.waitForFinished(5000);
}

}  // namespace
}  // namespace creel::app
