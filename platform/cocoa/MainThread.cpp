// Runs functions on the Qt application's main thread.
#include "platform/cocoa/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <memory>

bool MainThread::isMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void MainThread::post(std::function<void()> call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    call();
    return;
  }
  postTo(app, std::move(call));
}

namespace {
// Qt's event queue orders a worker's post before the receiver's run of the call, but it does
// so inside Qt, where ThreadSanitizer sees nothing: the hand-over is told to it here.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void handOver(void* address) { __tsan_release(address); }
void takeOver(void* address) { __tsan_acquire(address); }
#else
void handOver(void*) {}
void takeOver(void*) {}
#endif
}  // namespace

// Qt's own frames are not on a sanitizer's stacks, and a frame there shows where its function
// was called from: Qt is entered from queueCall, so that reports about Qt's event queue show
// postTo, the frame tests/tsan.supp names. Neither is inlined nor ends in a tail call.
[[gnu::noinline]] static void queueCall(QObject* receiver, std::function<void()> call) {
  QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}

[[gnu::noinline, gnu::optimize("no-optimize-sibling-calls")]] void MainThread::postTo(QObject* receiver,
                                                                                     std::function<void()> call) {
  auto queued = std::make_shared<std::function<void()>>(std::move(call));
  handOver(queued.get());
  queueCall(receiver, [queued] {
    takeOver(queued.get());
    (*queued)();
  });
}

void MainThread::invokeAndWait(std::function<void()> call) {
  if (isMainThread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::BlockingQueuedConnection);
}
