// Creel's window on every screen and by every hand: it stays inside the screen at any scale and
// font size (each case in a child process of this program, with the environment it names), a
// narrow window's file dialog is no wider than the window, the focus goes where the person will
// type next and comes back after every overlay and dialog, Enter and Space press a focused
// button, the consent box shows its tick, and a screen reader learns roles and states.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/creel_app.h"
#include "app/palette.h"
#include "host/file_chooser.h"
#include "host/qt/qt_file_chooser.h"
#include "host/widgets.h"
#include "tests/app/window_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/widget_lookup.h"

namespace creel::app {
namespace {

class FitTest : public window_tests::WindowTest {
 protected:
  void Open() {
    OpenWindow();
    Activate();
  }
  void Tick() {
    QCheckBox* box = Find<QCheckBox>("isAccept");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
    window->Frame();
  }
  void Accept() {
    Tick();
    Click("btnSure");
    window->Frame();
  }
  // Whether the widget is on screen, inside the window, once the scroll areas around it have
  // scrolled it into view.
  bool Reachable(QWidget* widget) const {
    if (widget == nullptr || !widget->isVisible()) return false;
    QWidget& top = window->Window();
    QApplication::processEvents();  // the layouts settle first
    for (QWidget* up = widget->parentWidget(); up != nullptr && up != &top;
         up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(widget, 0, 0);
    }
    QApplication::processEvents();
    const QRect rect(widget->mapTo(&top, QPoint(0, 0)), widget->size());
    if (!top.rect().contains(rect)) {
      std::cout << "  " << widget->objectName().toStdString() << " at " << Describe(rect)
                << " outside the window's " << Describe(top.rect()) << "\n";
      return false;
    }
    for (QWidget* up = widget->parentWidget(); up != nullptr && up != &top;
         up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) {
        const QRect view(area->viewport()->mapTo(&top, QPoint(0, 0)), area->viewport()->size());
        if (!view.contains(rect)) {
          std::cout << "  " << widget->objectName().toStdString() << " at " << Describe(rect)
                    << " outside the view of " << area->objectName().toStdString() << " at "
                    << Describe(view) << "\n";
          return false;
        }
      }
    }
    return true;
  }
  static std::string Describe(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" +
           std::to_string(rect.x()) + "+" + std::to_string(rect.y());
  }

  // Presses the button of that name from the keyboard: the focus on it, then the key.
  void Press(const char* name, Qt::Key key = Qt::Key_Return) {
    QWidget* button = Find(name);
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), button) << name;
    QTest::keyClick(button, key);
    window->Frame();
  }
};

// After the consent the focus is on the first input of the tab that opens (the add form's name):
// typing goes there at once.
TEST_F(FitTest, AfterConsentTheFocusIsOnTheOpeningTabsFirstInput) {
  Open();
  ASSERT_TRUE(Visible("panelPricy"));
  Tick();
  Press("btnSure");
  ASSERT_FALSE(Visible("panelPricy"));
  ASSERT_TRUE(Visible("panelAdd"));
  EXPECT_EQ(FocusName(), "nameField");
  QTest::keyClicks(QApplication::focusWidget(), "pike");
  EXPECT_EQ(Find<QLineEdit>("nameField")->text(), "pike");
}

// Switching to the add tab, by mouse or key, puts the focus on the name; other tabs with an input
// focus it too; tabs without one leave the focus on the tab.
TEST_F(FitTest, SwitchingToATabFocusesItsFirstInput) {
  WriteConsent();
  Open();
  ASSERT_TRUE(Visible("panelList"));
  Press("btnAdd");
  EXPECT_EQ(FocusName(), "nameField");
  Click("btnList");
  window->Frame();
  Click("btnAdd");
  window->Frame();
  EXPECT_EQ(FocusName(), "nameField");
  Press("btnRequire", Qt::Key_Space);
  EXPECT_EQ(FocusName(), "requireInput");
  Press("btnList");  // the list has no input
  EXPECT_TRUE(Visible("panelList"));
  EXPECT_EQ(FocusName(), "btnList");
}

// Enter presses a focused button as Space does, on the screen and on every overlay, and the
// focus comes back to the opener when the overlay closes.
TEST_F(FitTest, EnterAndSpacePressAFocusedButtonAndTheFocusComesBackAfterEachOverlay) {
  Open();
  Press("btnReadPrivacy");  // the privacy text over the consent
  ASSERT_TRUE(Visible("panelPrecy"));
  Press("btnPrecyClose");
  EXPECT_FALSE(Visible("panelPrecy"));
  EXPECT_EQ(FocusName(), "btnReadPrivacy");
  Tick();
  Press("btnSure");
  ASSERT_FALSE(Visible("panelPricy"));

  struct Case {
    const char* opener;
    const char* overlay;
    const char* closer;
    Qt::Key key;
  };
  const Case cases[] = {
      {"btnUser", "panelUser", "btnUserClose", Qt::Key_Return},
      {"btnPrecy", "panelPrecy", "btnPrecyClose", Qt::Key_Enter},
      {"btnUser", "panelUser", "btnUserClose", Qt::Key_Space},
  };
  for (const Case& c : cases) {
    Press(c.opener, c.key);
    ASSERT_TRUE(Visible(c.overlay)) << c.opener;
    QWidget* veil = Find(c.overlay);
    EXPECT_TRUE(veil->isAncestorOf(QApplication::focusWidget()))
        << c.overlay << ": " << FocusName();
    Press(c.closer, c.key);
    EXPECT_FALSE(Visible(c.overlay)) << c.closer;
    EXPECT_EQ(FocusName(), c.opener) << c.overlay;
  }
  // The whole history, opened from the list.
  Click("btnList");
  window->Frame();
  Press("btnHistory");
  ASSERT_TRUE(Visible("panelHistory"));
  Press("btnHistoryClose");
  EXPECT_FALSE(Visible("panelHistory"));
  EXPECT_EQ(FocusName(), "btnHistory");
  // The status of a feedback send, and its back button.
  Click("btnRequire");
  window->Frame();
  QTest::keyClicks(Find("requireInput"), "nice");
  Press("btnApply");
  ASSERT_TRUE(Visible("backPanel"));
  Press("backBtn");
  EXPECT_FALSE(Visible("backPanel"));
  EXPECT_EQ(FocusName(), "btnApply");
}

// The consent box shows a tick when ticked (the bright colour on the filled box), and the hint
// that asks for the tick goes as soon as the box is ticked.
TEST_F(FitTest, TheConsentBoxShowsItsTickAndTheHintGoesOnceTicked) {
  Open();
  QCheckBox* box = Find<QCheckBox>("isAccept");
  ASSERT_NE(box, nullptr);
  // The share of the indicator's pixels in a colour near `colour`.
  const auto share = [box](const QColor& colour) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()
                                ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                .adjusted(3, 3, -3, -3);
    const QImage image = box->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    int near = 0;
    int all = 0;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
      for (int x = indicator.left(); x <= indicator.right(); ++x) {
        const QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
        ++all;
        if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                std::abs(pixel.blue() - colour.blue()) <
            60) {
          ++near;
        }
      }
    }
    return all > 0 ? double(near) / all : 0.0;
  };
  const QColor accent = ColourOf(SystemVariant(), Colour::kAccent);
  const QColor tick = box->palette().color(QPalette::BrightText);
  EXPECT_LT(share(accent), 0.3) << "an unticked box is not filled";

  Click("btnSure");  // not ticked: the hint
  window->Frame();
  ASSERT_TRUE(Visible("tip"));
  Tick();
  ASSERT_TRUE(box->isChecked());
  EXPECT_FALSE(Visible("tip")) << "the hint stays after the box is ticked";
  EXPECT_GT(share(accent), 0.3) << "the ticked box is filled";
  EXPECT_GT(share(tick), 0.05) << "the ticked box shows no tick";
  Tick();
  EXPECT_LT(share(accent), 0.3) << "unticked again: no longer filled";
  EXPECT_FALSE(box->isChecked());
}

// On a phone-sized window the file dialog of an import fills the window (no wider than it, its
// buttons inside); on a wide one it is no wider than the window; after it, the focus is back on
// the import button.
TEST_F(FitTest, TheFileDialogFitsANarrowWindowAndTheFocusComesBack) {
  WriteConsent();
  Open();
  if (qt::DesktopPortalRuns())
    GTEST_SKIP() << "a desktop portal runs: the dialog is the platform's own";
  for (const int width : {360, 1000}) {
    window->Window().resize(width, 720);
    QApplication::processEvents();
    Press("btnUser");
    ASSERT_TRUE(Visible("panelUser"));
    QRect dialog_rect;
    QRect buttons_rect;
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      seen = true;
      QApplication::processEvents();
      dialog_rect = dialog->frameGeometry();
      if (auto* buttons = dialog->findChild<QWidget*>("buttonBox")) {
        buttons_rect = QRect(buttons->mapToGlobal(QPoint(0, 0)), buttons->size());
      }
      dialog->reject();
    });
    Press("btnImport");
    ASSERT_TRUE(seen) << "no file dialog at width " << width;
    const QRect window_rect = window->Window().frameGeometry();
    EXPECT_LE(dialog_rect.width(), window_rect.width()) << width;
    EXPECT_LE(dialog_rect.height(), window_rect.height()) << width;
    EXPECT_TRUE(dialog_rect.contains(buttons_rect)) << "the dialog's buttons are cut off";
    if (width <= qt::kNarrowWidth) {
      EXPECT_EQ(dialog_rect.width(), window_rect.width());
    }
    // The window is active again once the window system has said so.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 5000));
    EXPECT_EQ(FocusName(), "btnImport") << width;
    Press("btnUserClose");
  }
}

// The roles and states a screen reader reads: the tab bar a page tab list with the current tab
// selected, overlays modal dialogs with their names, the push choice a group of radio buttons,
// names for the avatar and the connection log.
TEST_F(FitTest, AScreenReaderLearnsTheTabsTheDialogsAndThePushChoice) {
  const auto a11y = [](QWidget* widget) {
    EXPECT_NE(widget, nullptr);
    return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  };
  Open();
  QAccessibleInterface* consent = a11y(Find("panelPricy"));
  ASSERT_NE(consent, nullptr);
  EXPECT_EQ(consent->role(), QAccessible::Dialog);
  EXPECT_TRUE(consent->state().modal);
  EXPECT_EQ(consent->text(QAccessible::Name), QString::fromUtf8("隐私政策"));
  Accept();

  QWidget* bar = nullptr;
  for (QFrame* frame : window->Window().findChildren<QFrame*>()) {
    if (frame->property("role").toString() == "tabbar") bar = frame;
  }
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(a11y(bar)->role(), QAccessible::PageTabList);
  const char* const tabs[] = {"btnList", "btnAdd", "btnChree", "btnRequire"};
  const auto selected = [&] {
    std::string which;
    for (const char* tab : tabs) {
      QAccessibleInterface* face = a11y(Find(tab));
      EXPECT_EQ(face->role(), QAccessible::PageTab) << tab;
      EXPECT_TRUE(face->state().selectable) << tab;
      if (face->state().selected) which += tab;
    }
    return which;
  };
  EXPECT_EQ(selected(), "btnAdd");  // the tab under the notice
  Click("btnList");
  window->Frame();
  EXPECT_EQ(selected(), "btnList");
  EXPECT_EQ(a11y(Find("btnList"))->text(QAccessible::Name), Find<QPushButton>("btnList")->text());

  Click("btnChree");
  window->Frame();
  EXPECT_EQ(selected(), "btnChree");
  QAccessibleInterface* group = a11y(Find("pushButtons"));
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->text(QAccessible::Name), QString::fromUtf8("个性化推送"));
  const auto choice = [&] {
    std::string state;
    for (const char* name : {"btn1", "btn2"}) {
      QAccessibleInterface* face = a11y(Find(name));
      EXPECT_EQ(face->role(), QAccessible::RadioButton) << name;
      EXPECT_TRUE(face->state().checkable) << name;
      state += face->state().checked ? "1" : "0";
    }
    return state;
  };
  EXPECT_EQ(choice(), "00");
  Click("btn1");
  window->Frame();
  EXPECT_EQ(choice(), "10");
  // A screen reader's own action chooses too.
  QAccessibleInterface* off = a11y(Find("btn2"));
  ASSERT_NE(off->actionInterface(), nullptr);
  off->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  window->Frame();
  EXPECT_EQ(choice(), "01");
  EXPECT_TRUE(Visible("panelsure"));

  Click("btnRequire");
  window->Frame();
  EXPECT_EQ(a11y(Find("text_Log"))->text(QAccessible::Name), QString::fromUtf8("连接日志"));
  Click("btnUser");
  window->Frame();
  QAccessibleInterface* user = a11y(Find("panelUser"));
  EXPECT_EQ(user->role(), QAccessible::Dialog);
  EXPECT_EQ(a11y(Find("img"))->text(QAccessible::Name), QString::fromUtf8("用户头像"));
  // A plain button is still a button, pressed by its action.
  QAccessibleInterface* close = a11y(Find("btnUserClose"));
  EXPECT_EQ(close->role(), QAccessible::Button);
  close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  window->Frame();
  EXPECT_FALSE(Visible("panelUser"));
}

// At 360 px with a large font the add form's hints are whole, and a 200-character name's
// tooltip wraps at the window's width.
TEST_F(FitTest, APhoneWidthWrapsTheHintAndTheTooltipsOfLongNames) {
  const QFont before = QApplication::font();
  QFont large = before;
  large.setPointSizeF(16);
  QApplication::setFont(large);
  ApplyLook(*qApp, Variant::kLight);
  WriteConsent();
  Open();
  window->Window().resize(360, 720);
  Click("btnAdd");
  window->Frame();
  // No hint of the add form is cut: every input's placeholder fits its input.
  for (QLineEdit* input : Find("panelAdd")->findChildren<QLineEdit*>()) {
    if (!input->isVisible() || input->placeholderText().isEmpty()) continue;
    EXPECT_LE(input->fontMetrics().horizontalAdvance(input->placeholderText()),
              input->contentsRect().width())
        << input->objectName().toStdString() << "'s placeholder is cut";
  }

  // A long name in the list: its tooltip is as wide as the window at most.
  QTest::keyClicks(Find("nameField"), "pike");
  Click("btnSave");
  window->Frame();
  ASSERT_TRUE(Visible("row0"));
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "鲤";
  window->Engine().Find("row0Name")->GetWidget<host::TextLabel>()->SetText(long_name);
  window->Frame();
  QWidget* name = Find("row0Name");
  ASSERT_NE(name, nullptr);
  ASSERT_FALSE(name->toolTip().isEmpty());
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), name->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(name, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  QWidget* tip = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
  }
  ASSERT_NE(tip, nullptr);
  EXPECT_LE(tip->width(), window->Window().width());
  EXPECT_GT(QToolTip::text().count('\n'), 0);
  QToolTip::hideText();
  QApplication::setFont(before);
  ApplyLook(*qApp, Variant::kLight);
}

// A line of the personal records that had to be cut is read by a screen reader (and shown in its
// tooltip) whole.
TEST_F(FitTest, ACutRecordsLineIsReadWhole) {
  WriteConsent();
  std::string long_name;
  for (int i = 0; i < 120; ++i) long_name += "鲤";
  {
    std::ofstream file(LogFile());
    file << "[record1]\nName=" << long_name << "\nDate=2026/12/1\nWeight=2.5\n"
         << "[rawdata]\ncount=1\n";
  }
  Open();
  Click("btnUser");
  window->Frame();
  auto* first = window->Window().findChild<QLabel*>("recordsFirst");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window->Frame();
        first = window->Window().findChild<QLabel*>("recordsFirst");
        return first != nullptr && first->text().startsWith(QString::fromUtf8("第一条："));
      },
      10000));
  const QString whole = QString::fromUtf8("第一条：") + QString::fromStdString(long_name) +
                        QString::fromUtf8("，2026/12/1");
  EXPECT_LT(first->text().size(), whole.size()) << "the line is cut for the panel";
  EXPECT_EQ(first->accessibleName(), whole);
  EXPECT_EQ(first->toolTip(), whole);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(first);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Name), whole);
}

// Run by WindowFit below in a child process with a scale or font setting; skipped otherwise. A
// first start: the consent card and its button, then every tab's last control, inside the screen.
TEST_F(FitTest, ProbeTheWindowInsideTheScreen) {
  if (qEnvironmentVariableIsEmpty("CREEL_FIT_PROBE")) GTEST_SKIP() << "run by WindowFit";
  Open();
  QWidget& shown = window->Window();
  const QScreen* screen = shown.screen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  // At a scale over 1 a compositor may round the frame to whole device pixels, one logical
  // pixel over the screen's edge (the fault this guards against was hundreds of pixels).
  const int slack = shown.devicePixelRatioF() > 1.0 ? 1 : 0;
  // A compositor may add its decoration after the window is first exposed; the window fits
  // itself again then.
  (void)QTest::qWaitFor(
      [&] {
        return shown.frameGeometry().width() <= available.width() + slack &&
               shown.frameGeometry().height() <= available.height() + slack;
      },
      5000);
  std::cout << "probe: window " << Describe(shown.frameGeometry()) << " on " << Describe(available)
            << " (scale " << shown.devicePixelRatioF() << ", font "
            << QApplication::font().pointSizeF() << " pt)\n";
  EXPECT_LE(shown.frameGeometry().width(), available.width() + slack);
  EXPECT_LE(shown.frameGeometry().height(), available.height() + slack);
  EXPECT_LE(shown.minimumSize().width(), available.width());
  EXPECT_LE(shown.minimumSize().height(), available.height());
  EXPECT_TRUE(Reachable(Find("isAccept")));
  EXPECT_TRUE(Reachable(Find("btnSure"))) << "the consent's button is off the window";
  Accept();
  ASSERT_FALSE(Visible("panelPricy"));
  for (const char* tab : {"btnList", "btnAdd", "btnChree", "btnRequire"}) {
    EXPECT_TRUE(Reachable(Find(tab))) << tab << " is off the window";
  }
  const std::vector<std::pair<const char*, const char*>> last = {
      {"btnAdd", "btnSave"}, {"btnChree", "btnShowSure"}, {"btnRequire", "btnApply"}};
  for (const auto& [tab, control] : last) {
    Click(tab);
    window->Frame();
    EXPECT_TRUE(Reachable(Find(control))) << control << " is off the window";
  }
  Click("btnUser");
  window->Frame();
  EXPECT_TRUE(Reachable(Find("btnUserClose"))) << "the user panel's close button";
  // No text needs more width than the window: no horizontal scrolling anywhere.
  EXPECT_LE(shown.minimumSizeHint().width(), available.width());
}

// Text sizes follow the body font (the desktop's), in its unit: no fixed pixel size is left.
TEST(StyleSheetFonts, EveryTextSizeFollowsTheBodyFont) {
  QFont points;
  points.setPointSizeF(12);
  const QString sheet = StyleSheet(Variant::kLight, points);
  EXPECT_FALSE(sheet.contains(QRegularExpression("font-size: *[0-9.]+px"))) << sheet.toStdString();
  for (const char* size : {"font-size: 10.4pt", "font-size: 12.0pt", "font-size: 12.8pt",
                           "font-size: 14.4pt", "font-size: 9.6pt"}) {
    EXPECT_TRUE(sheet.contains(size)) << size;
  }
  QFont pixels;
  pixels.setPixelSize(30);
  const QString in_pixels = StyleSheet(Variant::kDark, pixels);
  for (const char* size : {"font-size: 26px", "font-size: 30px", "font-size: 36px"}) {
    EXPECT_TRUE(in_pixels.contains(size)) << size;
  }
  // The look keeps the desktop's size.
  const QFont before = QApplication::font();
  QFont desktop = before;
  desktop.setPointSizeF(17);
  QApplication::setFont(desktop);
  ApplyLook(*qApp, Variant::kLight);
  EXPECT_EQ(QApplication::font().pointSizeF(), 17);
  QApplication::setFont(before);
  ApplyLook(*qApp, Variant::kLight);
}

struct Setting {
  const char* name;
  std::vector<std::pair<const char*, const char*>> env;
};

// The window's geometry against the screen's available geometry (1280 x 1000 offscreen, the X
// server's screen under xcb) for each scale and font setting, each in a child process.
TEST(WindowFit, AtEveryScaleAndFontSizeTheWindowStaysInsideTheScreen) {
  const creel::testing::TempDir scratch;
  const bool offscreen = QGuiApplication::platformName() == "offscreen";
  const QString config = QString::fromStdString(scratch.File("screen.json"));
  {
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "fit", "x": 0, "y": 0, "width": 1280, "height": 1000,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  }
  const std::vector<Setting> settings = {
      {"as it is", {}},
      {"scale 2", {{"QT_SCALE_FACTOR", "2"}}},
      {"font DPI 192", {{"QT_FONT_DPI", "192"}}},
      {"scale 1.5 and font DPI 144", {{"QT_SCALE_FACTOR", "1.5"}, {"QT_FONT_DPI", "144"}}},
      {"scale 2 and font DPI 192", {{"QT_SCALE_FACTOR", "2"}, {"QT_FONT_DPI", "192"}}},
  };
  for (const Setting& setting : settings) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CREEL_FIT_PROBE", "1");
    if (offscreen) env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    for (const auto& [name, value] : setting.env) env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::decodeName("/proc/self/exe"),
                {"--gtest_filter=FitTest.ProbeTheWindowInsideTheScreen"});
    ASSERT_TRUE(child.waitForFinished(120000)) << setting.name;
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << setting.name;
    EXPECT_EQ(child.exitCode(), 0) << setting.name << "\n" << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << setting.name << "\n"
                                                        << output.toStdString();
    std::cout << setting.name << ": "
              << output.section("probe: ", 1, 1).section('\n', 0, 0).toStdString() << "\n";
  }
}

}  // namespace
}  // namespace creel::app
