// QtEnvironment: one QApplication for a whole test program, made before the first test and gone
// before the program ends (a function-local static would outlive Qt's own globals at exit).
// Without any display the tests still run, on Qt's offscreen platform. Without a runtime folder
// (XDG_RUNTIME_DIR) the program gets one of its own, removed at the end, rather than the one Qt
// would leave in the temporary folder. Register it once per test program with
// ::testing::AddGlobalTestEnvironment, which takes ownership.
// Threads: GoogleTest's main thread, which is Qt's GUI thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <functional>
#include <memory>
#include <utility>

#include "tests/support/temp_dir.h"

namespace creel::testing {

class QtEnvironment final : public ::testing::Environment {
 public:
  // prepare runs once on the new application (for example to give it the app's look).
  explicit QtEnvironment(std::function<void(QApplication&)> prepare = {})
      : prepare_(std::move(prepare)) {}

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      runtime_ = std::make_unique<TempDir>("creel-runtime");  // made 0700, as Qt wants it
      ::setenv("XDG_RUNTIME_DIR", runtime_->Path().c_str(), 1);
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    if (prepare_) prepare_(*app_);
  }
  void TearDown() override {
    app_.reset();
    if (runtime_) {
      ::unsetenv("XDG_RUNTIME_DIR");
      runtime_.reset();
    }
  }

 private:
  std::function<void(QApplication&)> prepare_;
  int argc_ = 1;
  char name_[16] = "creel-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<TempDir> runtime_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace creel::testing
