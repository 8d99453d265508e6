// Posts task callbacks to the Qt application's event queue.
#include "taskmanager/mac/OrraTaskMgr/QtMainThreadExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

void QtMainThreadExecutor::post(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Queued calls on one object run in posting order on its (the main) thread.
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
