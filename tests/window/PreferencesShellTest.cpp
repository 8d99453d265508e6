// The preferences from the running application: a new base folder relaunches and quits without pulling the window from under its own click.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>

#include "WindowTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/window/preferences/PreferencesController.h"
#include "src/project/src/window/preferences/RelaunchWatcher.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TestMedia.h"
#include "videotools/core/VDLogging.h"

namespace {

// Each test gets a temporary HOME, so the defaults and folders the application writes land there.
// The scratch folder is unset and the bundle's own version is stored as accepted, so no agreement
// panel interrupts the start.
class PreferencesShellTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    home_ = QString::fromStdString(testmedia::tempDir("home"));
    oldHome_ = qEnvironmentVariable("HOME");
    // The third argument 1 overwrites HOME. The previous value is kept in oldHome_ so TearDown can
    // restore it before the temporary home is removed.
    setenv("HOME", home_.toUtf8().constData(), 1);
    UserDefaults::standard().removeObject(OrraScratchDirectoryKey);
    UserDefaults::standard().setString(kAcceptedEULAVersionKey, Bundle::infoValue("CFBundleShortVersionString"));
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
  }
  void TearDown() override {
    // The launcher is cleared so the test's lambda, which captures locals that are already gone,
    // is never called by a later test.
    RelaunchWatcher::setLauncher(nullptr);
    MainWindowController::releaseShared();
    // A comment already gives the reason; the shared main window is released just before this,
    // still under the temporary home.
    g_userAbort = false;  // the quit path aborts every task
    UserDefaults::standard().removeObject(kAcceptedEULAVersionKey);
    setenv("HOME", oldHome_.toUtf8().constData(), 1);
    QDir(home_).removeRecursively();
    LibraryTest::TearDown();
  }
  QString home_, oldHome_;
};

TEST_F(PreferencesShellTest, ANewBaseFolderRelaunchesAndQuitsTheApplication) {
  RecordingAlertPresenter alerts;
  const QString chosen = base() + "/Elsewhere";
  QDir().mkpath(chosen);
  QStringList launched;
  // The stub records the program it was asked to start instead of starting a process, and reports
  // success so the quit path goes on.
  RelaunchWatcher::setLauncher([&](const RelaunchWatcher::Request& r) {
    launched << r.program;
    return true;
  });
  AppDelegate delegate;
  ASSERT_TRUE(delegate.init());
  ASSERT_TRUE(delegate.applicationDidFinishLaunching());
  delegate.showPreferenceWindow();
  PreferencesController* preferences = delegate.preferencesController();
  ASSERT_NE(preferences, nullptr);
  // The chooser is replaced, so the browse button gets the prepared folder without a dialog.
  preferences->setFolderChooser([chosen](QWidget*, const QString&) { return QStringList{chosen}; });
  alerts.answer(1);  // Restart
  // The click runs while the preferences window exists; the quit must come later from the event
  // loop, not from inside this call.
  preferences->window()->findChild<QPushButton*>("basePathBrowseButton")->click();
  EXPECT_EQ(launched, QStringList{QCoreApplication::applicationFilePath()});
  EXPECT_EQ(UserDefaults::standard().stringForKey(OrraBaseDirectoryKey), chosen);
  // The event loop is spun in 10 ms steps, at most 100 times, about one second, until the delegate
  // reports it has terminated.
  for (int i = 0; i < 100 && !delegate.terminated(); ++i) windowtest::spin(10);
  EXPECT_TRUE(delegate.terminated());
  // Once terminated, the delegate no longer hands out a preferences controller.
  EXPECT_EQ(delegate.preferencesController(), nullptr);
}

}  // namespace
