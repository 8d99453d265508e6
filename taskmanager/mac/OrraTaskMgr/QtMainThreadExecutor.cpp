// Posts task callbacks to the Qt application's event queue.
#include "taskmanager/mac/OrraTaskMgr/QtMainThreadExecutor.h"

#include <QCoreApplication>

#include "platform/cocoa/MainThread.h"

void QtMainThreadExecutor::post(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Queued calls on one object run in posting order on its (the main) thread; the
  // common hand-over tells the sanitizer that the queue orders them.
  MainThread::postTo(app, std::move(work));
}
