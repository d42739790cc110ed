// Finding and clicking the real window's widgets by objectName, as the UI tests do: one home for
// what every window fixture needs. Widgets of panels never shown yet are not made (the view makes
// them when first shown): they are not found and count as not visible.
// Threads: Qt's GUI thread (GoogleTest's main thread).
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace creel::testing {

// The widget of that name and type under root; a test failure (and nullptr) when there is none.
template <class W = QWidget>
W* FindWidget(const QWidget& root, const char* name) {
  W* widget = root.findChild<W*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Whether the widget of that name exists and is on screen.
inline bool WidgetVisible(const QWidget& root, const char* name) {
  const QWidget* widget = root.findChild<QWidget*>(name);
  return widget != nullptr && widget->isVisible();
}

// Clicks the push button of that name with the mouse; it must exist and be on screen.
inline void ClickButton(const QWidget& root, const char* name) {
  QPushButton* button = FindWidget<QPushButton>(root, name);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible()) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace creel::testing
