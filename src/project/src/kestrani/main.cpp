// The application's entry point: log file, display check, delegate start-up, event loop.
#include <stdio.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/window/main/AppLaunch.h"
#include "src/project/src/window/main/LogFile.h"
#include "src/project/src/window/main/QtAlertPresenter.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "src/project/src/window/shared/VDialog.h"

int main(int argc, char** argv) {
  if (!displayAvailable()) {
    fprintf(stderr,
            "kestrani: no display found (DISPLAY and WAYLAND_DISPLAY are unset or unreachable); "
            "start it from a desktop session, or without one as: xvfb-run -a build/release/kestrani\n");
    return 2;
  }
  LogFile::redirectStandardError(LogFile::path());
  QApplication app(argc, argv);
  QApplication::setApplicationName(Bundle::name());
  QApplication::setApplicationVersion(Bundle::infoValue("CFBundleShortVersionString"));
  // The main window's close button goes through the delegate's quit path.
  QApplication::setQuitOnLastWindowClosed(false);
  QtAlertPresenter alerts;
  AlertPresenter::install(&alerts);
  // The library layer's numbered errors come up as the modal error panel.
  // Media actions run on worker threads: the panel comes up on the main one.
  ErrorPanel::install([](int code) { MainThread::invokeAndWait([code] { VDialog().throwError(code, 1); }); });
  AppDelegate delegate;
  int status = 0;
  if (delegate.init() && delegate.applicationDidFinishLaunching()) {
    // Tests of the built application hand it a folder to batch-import, as the
    // open panel would: the one thing taken from the environment.
    const QString importFolder = qEnvironmentVariable("KESTRANI_TEST_BATCH_IMPORT");
    if (!importFolder.isEmpty()) {
      QStringList files;
      for (const QFileInfo& file : QDir(importFolder).entryInfoList(QDir::Files, QDir::Name)) {
        files.append(file.absoluteFilePath());
      }
      QTimer::singleShot(0, [files] { TaskActivityController::sharedTaskActivityController().batchImport(files); });
    }
    status = app.exec();
    if (!delegate.terminated()) delegate.applicationWillTerminate();
  }
  ErrorPanel::install(nullptr);
  AlertPresenter::install(nullptr);
  return status;
}
