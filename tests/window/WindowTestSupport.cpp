// The offscreen QApplication of the widget tests, and helpers to answer modal panels.
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "src/project/src/devices/DeviceManager.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "support/FakeVolumeSource.h"

namespace {

// Registered once through gRegistered, so Google Test runs SetUp before the first test and
// TearDown after the last, and every widget test shares this one QApplication.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must be set before QApplication is constructed, because the platform plugin is chosen in its
    // constructor.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // argc and argv are static because QApplication keeps references to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "test_window";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Windows watch an empty mount table of their own, never the machine's devices.
    MainWindowController::setDeviceManagerFactory(
        [] { return std::make_unique<DeviceManager>(std::make_unique<FakeVolumeSource>(), nullptr); });
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// Runs at static initialisation, before main; Google Test takes ownership of the environment
// passed to it.
const bool gRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
  return true;
}();

}  // namespace

namespace windowtest {

void answerNextModal(std::function<void(QWidget*)> answer) {
  (void)gRegistered;
  // Parentless timer polling every 5 ms; it keeps firing, also inside the modal's own exec() loop,
  // until the first tick that finds a modal, which stops it and schedules its deletion before
  // answering.
  auto* timer = new QTimer();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    answer(modal);
  });
  timer->start();
}

void spin(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void settle(MainWindowController& window) {
  for (int i = 0; i < 3; ++i) {
    window.waitForLoaders();
    spin(10);
  }
}

std::unique_ptr<MainWindowController> openMainWindow(
    const std::function<void(MainWindowController&)>& beforeShow) {
  auto window = std::make_unique<MainWindowController>();
  if (beforeShow) beforeShow(*window);
  window->show();
  while (window->buildingOutlineView()) settle(*window);
  // 1100 ms outlasts the one-second re-try that picks the start-up view.
  spin(1100);
  settle(*window);
  return window;
}

}  // namespace windowtest
