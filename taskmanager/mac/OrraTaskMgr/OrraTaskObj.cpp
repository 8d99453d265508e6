// The application's handle of one task: blocking runs, or queued runs with main-thread callbacks.
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/SystemLog.h"
#include "taskmanager/mac/OrraTaskMgr/QtMainThreadExecutor.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraTaskParams.h"
#include "taskmanager/src/ProcessRegistry.h"
#include "taskmanager/src/TaskManager.h"
#include "videotools/core/Thread.h"
#include "videotools/core/VDException.h"

namespace {

const char* const kTaskManagerVersion = "22-May-2009 13:01";
const char* const kToolkitVersion = "22-May-2009 13:00";

// Keeps every non-blocking object alive from creation to taskFinished.
struct LiveObjects {
  std::mutex lock;
  std::vector<std::shared_ptr<OrraTaskObj>> objects;
  // Deliveries go through the Qt event loop until setMainThreadExecutor replaces this.
  std::shared_ptr<MainThreadExecutor> executor = std::make_shared<QtMainThreadExecutor>();
};

LiveObjects& gTaskObjects() {
  // Allocated and never deleted, so no static destructor tears the registry down under a late
  // callback.
  static LiveObjects* live = new LiveObjects();  // callbacks may still arrive during exit
  return *live;
}

std::shared_ptr<MainThreadExecutor> currentExecutor() {
  LiveObjects& live = gTaskObjects();
  // The shared pointer is copied under the lock, so a concurrent setMainThreadExecutor cannot
  // destroy the executor while a callback is still posting to it.
  std::lock_guard<std::mutex> hold(live.lock);
  return live.executor;
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// Each object owns a string logger of kLogSize, and the task manager is given a shared reference
// to it.
OrraTaskObj::OrraTaskObj() : pLogger(std::make_shared<VDStringLogger>(kLogSize)) {}

OrraTaskObj::~OrraTaskObj() {
  // A blocking object's task is reclaimed with it.
  if (tid != 0) gTaskManager.releaseTask(tid);
}

std::unique_ptr<OrraTaskObj> OrraTaskObj::initBlocking() {
  std::unique_ptr<OrraTaskObj> obj(new OrraTaskObj());
  // A blocking task gets no status callback and no "objc" entry, because results are read after
  // the call returns.
  obj->tid = gTaskManager.createTask(true, 2, nullptr, obj->pLogger);
  return obj;
}

OrraTaskObj* OrraTaskObj::initNonBlocking(const char* selectorName, QObject* target) {
  initTaskLib();
  std::shared_ptr<OrraTaskObj> obj(new OrraTaskObj());
  obj->selector = QByteArray(selectorName ? selectorName : "");
  obj->receiver = target;
  // The static callback finds this object again through the "objc" parameter set on the next line.
  obj->tid = gTaskManager.createTask(false, 2, &OrraTaskObj::taskStatusCallback, obj->pLogger);
  gTaskManager.setParamPtr(obj->tid, "objc", obj.get());
  LiveObjects& live = gTaskObjects();
  std::lock_guard<std::mutex> hold(live.lock);
  // The registry holds the only owning pointer. The raw pointer handed back stays valid until
  // taskFinished drops it.
  live.objects.push_back(obj);
  return obj.get();
}

OrraTaskObj* OrraTaskObj::initNonBlocking(QObject* target, StatusCallback statusCallback) {
  // The selector is left empty, so every delivery takes the typed callback.
  OrraTaskObj* obj = initNonBlocking(nullptr, target);
  obj->callback = std::move(statusCallback);
  return obj;
}

void OrraTaskObj::taskFinished() {
  // After this no callback of the task starts, so the pointer in "objc" is never read again.
  gTaskManager.releaseTask(tid);
  // Zeroed so that the destructor, which runs when self leaves scope, does not release the task
  // again.
  tid = 0;
  std::shared_ptr<OrraTaskObj> self;
  LiveObjects& live = gTaskObjects();
  {
    std::lock_guard<std::mutex> hold(live.lock);
    auto it = std::find_if(live.objects.begin(), live.objects.end(),
                           [this](const std::shared_ptr<OrraTaskObj>& o) { return o.get() == this; });
    // A second call, or a blocking object, is not in the registry and returns here with only the
    // release done.
    if (it == live.objects.end()) return;
    self = std::move(*it);
    live.objects.erase(it);
  }
  // self goes last, outside the lock; a delivery in progress keeps its own reference.
}

int OrraTaskObj::submit(int type, const OrraTaskParams& params) {
  return gTaskManager.submitTask(tid, type, params);
}

int OrraTaskObj::readInfo(const QString& filePath) {
  OrraTaskParams params;
  // Paths are passed as UTF-8 under the key names the helper reads.
  params.setString("__filename", utf8(filePath).c_str());
  return submit(TASK_VIDEOINFO, params);
}

int OrraTaskObj::generateThumbnail(const QString& filePath, const QString& imagePath, int width, int height) {
  OrraTaskParams params;
  params.setString("__filename", utf8(filePath).c_str());
  params.setString("__imagename", utf8(imagePath).c_str());
  params.setInt("__width", width);
  params.setInt("__height", height);
  return submit(TASK_THUMBNAIL, params);
}

int OrraTaskObj::generateFilmStrip(const QString& filePath, const QString& imageStem, int width, int height,
                                   int intervalMs, int count) {
  OrraTaskParams params;
  params.setString("__filename", utf8(filePath).c_str());
  params.setString("__imagename", utf8(imageStem).c_str());
  params.setInt("__width", width);
  params.setInt("__height", height);
  // With an interval of 0 the helper treats the image name as a single image file.
  params.setInt("__interval", intervalMs);
  params.setInt("__count", count);
  return submit(TASK_FILMSTRIP, params);
}

int OrraTaskObj::exportMovie(int size, const void* movieData) {
  OrraTaskParams params;
  // A null data pointer stores an empty structure whatever size is passed.
  params.setStructure("__movieexport", movieData ? size : 0, movieData);
  return submit(TASK_MOVIEEXPORT, params);
}

void OrraTaskObj::setParamInt(const QString& name, int value) {
  gTaskManager.setParamInt(tid, utf8(name).c_str(), value);
}

void OrraTaskObj::setParamDouble(const QString& name, int value) {
  gTaskManager.setParamDouble(tid, utf8(name).c_str(), value);
}

void OrraTaskObj::setParamString(const QString& name, const QString& value) {
  gTaskManager.setParamString(tid, utf8(name).c_str(), utf8(value).c_str());
}

void OrraTaskObj::setParamObject(const QString& name, void* value) {
  gTaskManager.setParamPtr(tid, utf8(name).c_str(), value);
}

int OrraTaskObj::getParamInt(const QString& name) const { return gTaskManager.getParamInt(tid, utf8(name).c_str()); }

double OrraTaskObj::getParamDouble(const QString& name) const {
  return gTaskManager.getParamDouble(tid, utf8(name).c_str());
}

QString OrraTaskObj::getParamString(const QString& name) const {
  return QString::fromStdString(gTaskManager.getParamString(tid, utf8(name).c_str()));
}

void* OrraTaskObj::getParamPtr(const QString& name) const { return gTaskManager.getParamPtr(tid, utf8(name).c_str()); }

int OrraTaskObj::getParamStructureSize(const QString& name) const {
  return gTaskManager.getParamStructureSize(tid, utf8(name).c_str());
}

const void* OrraTaskObj::getParamStructureData(const QString& name) {
  std::string key = utf8(name);
  // With no data the previous copy is cleared, so an old pointer from this object no longer names
  // live data.
  if (gTaskManager.getParamStructureSize(tid, key.c_str()) <= 0) {
    structureCopy.clear();
    return nullptr;
  }
  // The copy is kept in the object, so the returned pointer stays valid until the next structure
  // read.
  structureCopy = gTaskManager.getParamStructureData(tid, key.c_str());
  return structureCopy.empty() ? nullptr : structureCopy.data();
}

const void* OrraTaskObj::getVideoInfo() { return getParamStructureData("__videoinfo"); }

int OrraTaskObj::getFinalImageCount() const { return getParamInt("__imagecount"); }

const void* OrraTaskObj::getMovieExportData() { return getParamStructureData("__movieexport"); }

void OrraTaskObj::setPriority(int priority) { gTaskManager.setPriority(tid, priority); }

int OrraTaskObj::taskStatus() const { return gTaskManager.getStatus(tid); }

QString OrraTaskObj::taskError() const {
  std::string error = gTaskManager.getError(tid);
  return error.empty() ? QStringLiteral("Unknown Error") : QString::fromStdString(error);
}

bool OrraTaskObj::taskRefusedCoding() const {
  return VDException::refusesCoding(gTaskManager.getError(tid).c_str());
}

QString OrraTaskObj::taskLog() const {
  // The toolkit writes task logs under its "log" lock.
  ScopedLock hold("log", true);
  const char* text = pLogger->getString();
  return text ? QString::fromUtf8(text) : QString();
}

double OrraTaskObj::taskProgressPercentage() const { return pLogger->getPercentage(); }

int64_t OrraTaskObj::taskElapsedMs() const {
  int64_t start = gTaskManager.getStartTime(tid);
  // A start time of 0 means the task has not started, and 0 ms is reported. Otherwise the absolute
  // difference divided by 1000 is returned, so it is never negative.
  if (start == 0) return 0;
  return std::llabs(OrraTask::now() - start) / 1000;
}

int OrraTaskObj::taskCancel() { return gTaskManager.cancelTask(tid); }

void OrraTaskObj::initTaskLib() {
  static std::once_flag once;
  // call_once makes concurrent first callers wait until a single thread has logged and started the
  // workers.
  std::call_once(once, [] {
    systemLog("Setting up Task Manager version %s, ZorozIzavo Version %s\n", kTaskManagerVersion, kToolkitVersion);
    gTaskManager.startThreads(3);
  });
}

void OrraTaskObj::setProcessPath(int type, const QString& path, int port, bool start) {
  initTaskLib();
  ::setProcessPath(type, utf8(path).c_str(), port, false);
  if (!start) return;
  try {
    gTaskManager.findProcess(type);
  } catch (...) {
    systemLog("Error finding process at %s\n", utf8(path).c_str());
  }
}

void OrraTaskObj::abortAll() { gTaskManager.abortAll(); }

void OrraTaskObj::setMainThreadExecutor(std::shared_ptr<MainThreadExecutor> executor) {
  LiveObjects& live = gTaskObjects();
  std::lock_guard<std::mutex> hold(live.lock);
  live.executor = std::move(executor);
}

int OrraTaskObj::liveObjectCount() {
  LiveObjects& live = gTaskObjects();
  std::lock_guard<std::mutex> hold(live.lock);
  return static_cast<int>(live.objects.size());
}

void OrraTaskObj::taskStatusCallback(int taskId, int taskType, int status) {
  // The pointer comes back null for a task that has no "objc" parameter, such as a blocking one.
  auto* obj = static_cast<OrraTaskObj*>(gTaskManager.getParamPtr(taskId, "objc"));
  if (obj == nullptr) {
    systemLog("Unable to find OrraTaskObj items\n");
    return;
  }
  if (obj->getSelector() == nullptr && !obj->callback) {
    systemLog("No callback available\n");
    return;
  }
  try {
    // The task is live, so its object is too: the manager starts no callback after a release.
    std::weak_ptr<OrraTaskObj> weak = obj->weak_from_this();
    QPointer<QObject> target = obj->receiver;
    QByteArray method = obj->selector;
    StatusCallback typed = obj->callback;
    std::shared_ptr<MainThreadExecutor> executor = currentExecutor();
    if (!executor) {
      systemLog("No callback available\n");
      return;
    }
    executor->post([weak, target, method, typed, taskType, status] {
      std::shared_ptr<OrraTaskObj> self = weak.lock();
      // weak.lock() fails once taskFinished has dropped the registry's reference and no delivery
      // still holds one.
      if (!self || target.isNull()) return;  // finished, or its receiver is gone
      // The typed callback takes precedence over the selector whenever one is set.
      if (typed) {
        typed(self.get(), taskType, status);
        return;
      }
      // A direct call, since this work already runs on the main thread. invokeMethod returns false
      // when the receiver has no invokable method of that name and signature.
      bool invoked = QMetaObject::invokeMethod(target.data(), method.constData(), Qt::DirectConnection,
                                               Q_ARG(OrraTaskObj*, self.get()), Q_ARG(int, taskType),
                                               Q_ARG(int, status));
      if (!invoked) systemLog("Exception in Callback\n");
    });
  } catch (...) {
    systemLog("Exception in Callback\n");
  }
}
