// Detection of card volumes (mount table and udev) and cameras (camera library), announced as devices.
#include "src/project/src/devices/DeviceManager.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QFileInfo>

#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/diskarbitration/ProcVolumeSource.h"
#include "platform/foundation/SystemLog.h"
#include "platform/imagecapture/GPhotoCameraSource.h"
#include "src/project/src/devices/ImageCaptureDevice.h"

namespace {
QString rawName(const Volume& volume) { return QFileInfo(volume.mount.source).fileName(); }
}  // namespace

DeviceManager::DeviceManager()
    : DeviceManager(std::make_unique<ProcVolumeSource>(), std::make_unique<GPhotoCameraSource>()) {}

DeviceManager::DeviceManager(std::unique_ptr<VolumeSource> volumes, std::unique_ptr<CameraSource> cameras)
    : volumeSource_(std::move(volumes)), cameraSource_(std::move(cameras)) {}

// When the monitor thread was started, one byte written to the stop pipe makes its poll() return
// with the read end ready, so monitor() returns and the join cannot hang. The descriptors are
// closed only after the join, because the thread polls the read end until then. Each descriptor is
// still -1 if pipe2() was never run or failed.
DeviceManager::~DeviceManager() {
  if (thread_.joinable()) {
    char stop = 1;
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

// The mountable side starts the monitor thread, which makes the first pass over both volumes and
// cameras. The non-mountable side only checks whether the camera source offers hot-plug events.
void DeviceManager::setupDeviceMonitoring() {
  systemLog("setupDeviceMonitoring ...\n");
  initMountableDevices();
  initNonMountableDevices();
  systemLog("setupDeviceMonitoring Done.\n");
}

void DeviceManager::initMountableDevices() {
  // The exchange turns every later call into a no-op, so there is at most one pipe and one monitor
  // thread. started_ stays set even when pipe2() fails, so a later call does not try again.
  if (started_.exchange(true)) return;
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    systemLog("Cannot start device monitoring\n");
    return;
  }
  // The thread uses this object until it returns. The destructor joins it before any member is
  // destroyed.
  thread_ = std::thread([this] { monitor(); });
}

void DeviceManager::initNonMountableDevices() {
  // The monitor thread lists the cameras present when it starts; here only
  // the hot-plug registration is logged.
  registerEventNotification();
}

// The camera source's change descriptor is negative when it gives no hot-plug events. In that case
// monitor() ignores it, and cameras are listed only once, when the thread starts.
void DeviceManager::registerEventNotification() {
  openSession();
  if (cameraSource_ && cameraSource_->changeDescriptor() < 0)
    systemLog(" ICARegisterForEventNotification - ERROR = %d\n", -1);
  closeSession();
}

// A missing "icao" key reads as 0, so the session id is then 1.
bool DeviceManager::openSession() {
  mSessionID = mProperty.value("icao").toInt() + 1;
  return true;
}

bool DeviceManager::closeSession() {
  mSessionID = 0;
  return true;
}

// The cameras are listed afresh from the source on each call. The known set in connectedCameras_
// is not used.
QString DeviceManager::description() {
  auto cameras = getICACameraDevices();
  if (cameras.empty()) return "No devices connected.";
  QStringList names;
  for (auto& c : cameras) names << c->description();
  return QString("%1 device(s) connected:\n%2").arg(cameras.size()).arg(names.join("\n"));
}

// The two passes before the loop report the devices already present. After that, each wake-up runs
// the pass only for the source whose descriptor is ready, and both passes run when both are ready.
// The -1 timeout waits with no limit. An interrupted poll is retried, and any other poll failure
// ends monitoring for good.
void DeviceManager::monitor() {
  checkVolumes();
  checkCameras();
  for (;;) {
    struct pollfd fds[3];
    fds[0] = {stopPipe_[0], POLLIN, 0};
    fds[1] = {volumeSource_ ? volumeSource_->changeDescriptor() : -1, POLLPRI | POLLIN, 0};
    fds[2] = {cameraSource_ ? cameraSource_->changeDescriptor() : -1, POLLIN, 0};
    // A negative descriptor is ignored by poll(); without either source this
    // waits only for the stop.
    int n = ::poll(fds, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      systemLog("Device monitoring stopped: poll failed (%d)\n", errno);
      return;
    }
    // The stop request is checked first, so the thread returns even when changes are also pending.
    if (fds[0].revents) return;
    if (fds[1].revents) {
      // The change is acknowledged to the source before its pass, so the pass reads the state that
      // follows it.
      volumeSource_->acknowledgeChange();
      checkVolumes();
    }
    if (fds[2].revents) {
      cameraSource_->acknowledgeChange();
      checkCameras();
    }
  }
}

// The name and userInfo are captured by value, because the main thread runs the lambda after the
// caller's values are gone.
void DeviceManager::post(const QString& name, const QVariantMap& userInfo) {
  MainThread::post([name, userInfo] { NotificationCenter::defaultCenter().post(name, QVariant(), userInfo); });
}

// checkLock_ serialises the passes, so a direct call and the monitor thread never update watcher_,
// announced_ or connectedCameras_ at the same time. Removals are handled before arrivals. If a
// card is remounted with the same device number within one update, its old announced_ entry is
// erased first and the new one is kept.
void DeviceManager::checkVolumes() {
  if (!volumeSource_) return;
  std::lock_guard<std::mutex> hold(checkLock_);
  VolumeWatcher::Changes changes = watcher_.update(*volumeSource_);
  for (const Volume& v : changes.disappeared) diskDisappearedCallback(v);
  for (const Volume& v : changes.appeared) diskAppearedCallback(v);
}

// Only volumes that getDeviceInfo recognises are remembered in announced_ and posted. Any other
// volume is only logged.
void DeviceManager::diskAppearedCallback(const Volume& volume) {
  systemLog("Disk Mounted/Appeared rawName <%s>\n", qPrintable(rawName(volume)));
  QVariantMap info = getDeviceInfo(volume);
  if (info.isEmpty()) return;
  announced_[volume.mount.device] = info.value(kDevicesKey).value<OrraDevice::List>().first();
  systemLog("** DM DeviceInsertedNotification\n");
  post(kDeviceInsertedNotification, info);
}

// A removal is posted for every volume that leaves, even one that was never announced. Its info is
// empty when neither its folder nor announced_ can describe it.
void DeviceManager::diskDisappearedCallback(const Volume& volume) {
  systemLog("Disk Unmounted/Ejected rawName <%s>\n", qPrintable(rawName(volume)));
  QVariantMap info = getDeviceInfo(volume);
  auto known = announced_.find(volume.mount.device);
  // The folder of a volume that left is usually gone: the device recognised
  // when it came is named instead, as an eject approval would have.
  if (info.isEmpty() && known != announced_.end()) {
    // A new device is built with the fields remembered at arrival, including the AVCHD and camera
    // flags. The stored device itself is not posted.
    auto device = std::make_shared<OrraDevice>();
    device->setVolumeName(known->second->volumeName());
    device->setModelName(known->second->modelName());
    device->setMountableVolumeName(known->second->mountableVolumeName());
    device->setMountable(true);
    device->setDeviceKey(known->second->deviceKey());
    device->setAVCHDDevice(known->second->AVCHDDevice());
    device->setCameraDevice(known->second->cameraDevice());
    device->setMultipleAVCHDAreas(known->second->multipleAVCHDAreas());
    info.insert(kDevicesKey, QVariant::fromValue(OrraDevice::List{device}));
  }
  if (known != announced_.end()) announced_.erase(known);
  systemLog("** DM DeviceRemovedNotification\n");
  post(kDeviceRemovedNotification, info);
}

// The device key is the device number, which is the same key announced_ uses. Recognition rests on
// processAVCHDStructure() reading the mount point. Only a device it marks as AVCHD or camera is
// put into the info.
QVariantMap DeviceManager::getDeviceInfo(const Volume& volume) {
  const VolumeAttributes& a = volume.attributes;
  QString kind = volume.mount.fsType;
  systemLog("getDeviceInfo : Name: <%s> Kind <%s> Model <%s> \n", qPrintable(a.label), qPrintable(kind),
            qPrintable(a.model));
  systemLog("getDeviceInfo : volumeUnitNumber <%llu> \n", static_cast<unsigned long long>(volume.mount.device));
  auto device = std::make_shared<OrraDevice>();
  device->setVolumeName(a.label.isEmpty() ? QStringLiteral("Untitled") : a.label);
  device->setModelName(a.model.isEmpty() ? QStringLiteral("Untitled") : a.model);
  // The real mount point: two volumes with one label never share a path.
  device->setMountableVolumeName(volume.mount.mountPoint);
  device->setMountable(true);
  device->setDeviceKey(QVariant::fromValue<qulonglong>(volume.mount.device));
  QStringList paths = device->processAVCHDStructure();
  systemLog("getDeviceInfo pathsFound : %s\n", qPrintable(paths.join(", ")));
  QVariantMap info;
  if (device->isAVCHDDevice() || device->isCameraDevice())
    info.insert(kDevicesKey, QVariant::fromValue(OrraDevice::List{device}));
  return info;
}

// Keys start at 1, and each new model and port pair takes the next one. cameraKeys_ is never
// cleared, so a camera that returns on the same port gets its old key back. For example, camera A
// gets 1 and camera B gets 2; when A is unplugged and plugged in again, it is still 1.
QVariant DeviceManager::keyForCamera(const CameraId& id) {
  auto it = cameraKeys_.find(id);
  if (it == cameraKeys_.end()) it = cameraKeys_.emplace(id, nextCameraKey_++).first;
  return QVariant(it->second);
}

std::vector<std::shared_ptr<ImageCaptureDevice>> DeviceManager::getICACameraDevices() {
  std::vector<std::shared_ptr<ImageCaptureDevice>> result;
  std::vector<CameraId> ids;
  // When the source is missing or the listing fails, the result is empty. checkCameras() then
  // posts a removal for every camera it knew.
  if (!cameraSource_ || !cameraSource_->listCameras(ids)) return result;
  for (const CameraId& id : ids) {
    QVariantMap dictionary;
    dictionary["icao"] = keyForCamera(id);
    dictionary["ifil"] = id.model;
    dictionary["modelName"] = id.model;
    dictionary["port"] = id.port;
    // Mass-storage cameras are mounted and reach the application as volumes.
    if (id.port.startsWith("usbdisk") || id.port.startsWith("usbscsi"))
      dictionary["device module"] = "MassStorageCamera";
    auto camera = ImageCaptureDevice::deviceWithDictionary(dictionary);
    if (camera->isCameraDevice()) {
      result.push_back(camera);
    } else {
      systemLog("Device is <%s> so not adding.\n", qPrintable(camera->deviceType()));
    }
  }
  return result;
}

// The userInfo lists every camera passed in, not only the newly connected ones.
QVariantMap DeviceManager::getICDeviceInfo(const std::vector<std::shared_ptr<ImageCaptureDevice>>& cameras) {
  if (cameras.empty()) {
    systemLog("No Image Capture devices connected.\n");
    return {};
  }
  systemLog("getICDeviceInfo %d device(s) connected:\n", int(cameras.size()));
  OrraDevice::List devices;
  for (const auto& camera : cameras) {
    systemLog("getICDeviceInfo icDevice %s \n", qPrintable(camera->description()));
    // The camera library describes no icons, so there is none to save.
    auto device = std::make_shared<OrraDevice>();
    device->setVolumeName(camera->name());
    device->setMountableVolumeName(camera->name());
    device->setMountable(false);
    device->setImageCaptureDevice(camera);
    device->setDeviceKey(camera->deviceKey());
    devices.append(device);
  }
  return {{kDevicesKey, QVariant::fromValue(devices)}};
}

// This placeholder carries empty names and a device with no dictionary, so observers can match it
// only by its key.
QVariantMap DeviceManager::getRemovedICDeviceInfo(const QVariant& deviceKey) {
  auto device = std::make_shared<OrraDevice>();
  device->setVolumeName(QString(""));
  device->setMountableVolumeName(QString(""));
  device->setMountable(false);
  device->setImageCaptureDevice(std::make_shared<ImageCaptureDevice>());
  device->setDeviceKey(deviceKey);
  return {{kDevicesKey, QVariant::fromValue(OrraDevice::List{device})}};
}

// The pass compares the keys listed now with connectedCameras_. Each key that is gone gets its own
// removal, and a single insertion lists all current cameras when any key is new. For example, with
// {1,2} known and {2,3} listed, a removal is posted for 1, then one insertion names 2 and 3.
void DeviceManager::checkCameras() {
  if (!cameraSource_) return;
  std::lock_guard<std::mutex> hold(checkLock_);
  auto cameras = getICACameraDevices();
  std::map<unsigned, CameraId> now;
  bool added = false;
  for (const auto& camera : cameras) {
    // This is the "icao" value assigned by keyForCamera().
    unsigned key = camera->deviceKey().toUInt();
    now.emplace(key, camera->cameraId());
    added |= connectedCameras_.count(key) == 0;
  }
  for (const auto& [key, id] : connectedCameras_)
    if (!now.count(key)) post(kDeviceRemovedNotification, getRemovedICDeviceInfo(QVariant(key)));
  connectedCameras_ = now;
  // Every connected camera is announced again; observers know them by key.
  if (added) {
    QVariantMap info = getICDeviceInfo(cameras);
    systemLog("****************** ICM Notification %d \n", int(cameras.size()));
    post(kDeviceInsertedNotification, info);
  }
}
