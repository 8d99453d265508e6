#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "taskmanager/mac/OrraTaskMgr/MainThreadExecutor.h"
#include "videotools/core/VDLogger.h"

// The application's handle of one task of gTaskManager. A blocking object runs
// each work call on the calling thread and returns the final status; a
// non-blocking one queues the work and calls receiver->selector(OrraTaskObj*,
// int type, int status), or a typed callback, on the main thread for every
// status change. A non-blocking object lives in gTaskObjects until taskFinished.
class OrraTaskObj : public std::enable_shared_from_this<OrraTaskObj> {
 public:
  static constexpr unsigned kLogSize = 50000;

  // Owned by the caller; does not start the workers.
  static std::unique_ptr<OrraTaskObj> initBlocking();
  // selector names an invokable method of receiver taking (OrraTaskObj*, int, int).
  // The receiver is held weakly: once destroyed it is not called.
  static OrraTaskObj* initNonBlocking(const char* selector, QObject* receiver);
  // The same with a typed callback, called while receiver lives.
  using StatusCallback = std::function<void(OrraTaskObj* task, int taskType, int status)>;
  static OrraTaskObj* initNonBlocking(QObject* receiver, StatusCallback callback);
  ~OrraTaskObj();
  OrraTaskObj(const OrraTaskObj&) = delete;
  OrraTaskObj& operator=(const OrraTaskObj&) = delete;

  // Releases the task and drops the object; called once after a final status.
  // The object must not be used afterwards.
  void taskFinished();

  int readInfo(const QString& filePath);
  int generateThumbnail(const QString& filePath, const QString& imagePath, int width, int height);
  int generateFilmStrip(const QString& filePath, const QString& imageStem, int width, int height,
                        int intervalMs, int count);
  int exportMovie(int size, const void* movieData);

  void setParamInt(const QString& name, int value);
  void setParamDouble(const QString& name, int value);
  // An existing value of that name is kept.
  void setParamString(const QString& name, const QString& value);
  void setParamObject(const QString& name, void* value);
  int getParamInt(const QString& name) const;
  double getParamDouble(const QString& name) const;
  QString getParamString(const QString& name) const;
  void* getParamPtr(const QString& name) const;
  int getParamStructureSize(const QString& name) const;
  // A copy held by the object: valid until the next structure read or the object's end.
  const void* getParamStructureData(const QString& name);
  // The 2328-byte block whose first 2312 bytes are the media information record; null when none.
  const void* getVideoInfo();
  int getFinalImageCount() const;
  const void* getMovieExportData();
  void setPriority(int priority);

  int taskStatus() const;
  QString taskError() const;  // "Unknown Error" when the task has no text
  // Of a failed task: it failed on a coding the toolkit does not decode, so trying again fails the same way.
  bool taskRefusedCoding() const;
  QString taskLog() const;
  double taskProgressPercentage() const;
  int64_t taskElapsedMs() const;
  int taskCancel();
  int getTaskID() const { return tid; }
  const char* getSelector() const { return selector.isEmpty() ? nullptr : selector.constData(); }
  QObject* getSelectorObject() const { return receiver.data(); }

  // Once per process: starts the workers (one on queue 0, two on queue 1).
  static void initTaskLib();
  static void setProcessPath(int type, const QString& path, int port, bool start);
  static void abortAll();
  // Where status changes are delivered; the Qt event loop unless replaced.
  static void setMainThreadExecutor(std::shared_ptr<MainThreadExecutor> executor);
  // Live non-blocking objects.
  static int liveObjectCount();

 private:
  OrraTaskObj();
  int submit(int type, const class OrraTaskParams& params);
  static void taskStatusCallback(int taskId, int taskType, int status);

  int tid = 0;
  std::shared_ptr<VDStringLogger> pLogger;
  QByteArray selector;
  QPointer<QObject> receiver;
  StatusCallback callback;
  std::vector<uint8_t> structureCopy;
};
