// The offscreen QGuiApplication of the model tests.
#include "models/ModelTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <memory>

namespace {

// The application is created once before the first test and destroyed after the last.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The platform must be chosen before QGuiApplication is constructed, because it is read at
    // construction.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps references to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "test_models";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QGuiApplication> app_;
};

const bool gRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
  return true;
}();

}  // namespace

namespace modeltest {

void spin(int ms) {
  (void)gRegistered;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace modeltest
