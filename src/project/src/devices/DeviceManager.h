#pragma once

#include <QString>
#include <QVariantMap>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/diskarbitration/VolumeSource.h"
#include "platform/diskarbitration/VolumeWatcher.h"
#include "platform/imagecapture/CameraSource.h"
#include "src/project/src/devices/OrraDevice.h"

class ImageCaptureDevice;

// Notices card volumes and cameras as they come and go and announces each as
// an OrraDevice in "KestraniDeviceInsertedNotification" and
// "KestraniDeviceRemovedNotification" (userInfo "ORRA_DEVICES"), posted on
// the main thread. A monitor thread waits on the mount table and on the
// camera source's hot-plug events and does the reading and recognition, so
// the main thread never waits on a disk or a camera.
class DeviceManager {
 public:
  static constexpr const char* kDeviceInsertedNotification = "KestraniDeviceInsertedNotification";
  static constexpr const char* kDeviceRemovedNotification = "KestraniDeviceRemovedNotification";
  static constexpr const char* kDevicesKey = "ORRA_DEVICES";

  // The system's mount table and cameras.
  DeviceManager();
  DeviceManager(std::unique_ptr<VolumeSource> volumes, std::unique_ptr<CameraSource> cameras);
  // Stops the monitor thread.
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // Starts the monitor thread, which reports the devices present at once.
  void setupDeviceMonitoring();
  void initMountableDevices();
  void initNonMountableDevices();
  void registerEventNotification();
  bool openSession();
  bool closeSession();
  QString description();

  // One pass over the mount table / the camera list, on the calling thread;
  // the monitor thread runs these on each wake-up.
  void checkVolumes();
  void checkCameras();

  void diskAppearedCallback(const Volume& volume);
  void diskDisappearedCallback(const Volume& volume);
  // The userInfo for a volume: {"ORRA_DEVICES": [device]} when it holds an
  // AVCHD structure or a "DCIM" folder, else empty.
  QVariantMap getDeviceInfo(const Volume& volume);
  // The cameras among the source's devices.
  std::vector<std::shared_ptr<ImageCaptureDevice>> getICACameraDevices();
  QVariantMap getICDeviceInfo(const std::vector<std::shared_ptr<ImageCaptureDevice>>& cameras);
  QVariantMap getRemovedICDeviceInfo(const QVariant& deviceKey);

 private:
  void monitor();
  // Posts on the main thread.
  static void post(const QString& name, const QVariantMap& userInfo);
  QVariant keyForCamera(const CameraId& id);

  std::unique_ptr<VolumeSource> volumeSource_;
  std::unique_ptr<CameraSource> cameraSource_;
  VolumeWatcher watcher_;
  int mSessionID = 0;
  QVariantMap mProperty;

  std::mutex checkLock_;
  // Recognised volumes by device number: their removal names them even when
  // their folder can no longer be read.
  std::map<std::uint64_t, std::shared_ptr<OrraDevice>> announced_;
  std::map<CameraId, unsigned> cameraKeys_;
  std::map<unsigned, CameraId> connectedCameras_;
  unsigned nextCameraKey_ = 1;

  std::thread thread_;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> started_{false};
};
