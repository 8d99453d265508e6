#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <mutex>

class ImageCaptureDevice;

// One detected device: a mounted camcorder or card volume, or a camera
// reached through the camera library. For a volume it also recognises the
// folders that hold clips and pictures. Properties are safe to read and set
// from several threads.
class OrraDevice {
 public:
  using List = QList<std::shared_ptr<OrraDevice>>;

  QString volumeName() const { return get(volumeName_); }
  void setVolumeName(const QString& v) { set(volumeName_, v); }
  QString modelName() const { return get(modelName_); }
  void setModelName(const QString& v) { set(modelName_, v); }
  // The folder recognition scans: the volume's mount point, or the camera's name.
  QString mountableVolumeName() const { return get(mountableVolumeName_); }
  void setMountableVolumeName(const QString& v) { set(mountableVolumeName_, v); }
  // The block device number of a volume, the object id of a camera.
  QVariant deviceKey() const { return get(deviceKey_); }
  void setDeviceKey(const QVariant& v) { set(deviceKey_, v); }
  QVariant mountable() const { return get(mountable_); }
  void setMountable(const QVariant& v) { set(mountable_, v); }
  QVariant AVCHDDevice() const { return get(avchdDevice_); }
  void setAVCHDDevice(const QVariant& v) { set(avchdDevice_, v); }
  QVariant cameraDevice() const { return get(cameraDevice_); }
  void setCameraDevice(const QVariant& v) { set(cameraDevice_, v); }
  QVariant multipleAVCHDAreas() const { return get(multipleAVCHDAreas_); }
  void setMultipleAVCHDAreas(const QVariant& v) { set(multipleAVCHDAreas_, v); }
  QVariant multipleDCIMAreas() const { return get(multipleDCIMAreas_); }
  void setMultipleDCIMAreas(const QVariant& v) { set(multipleDCIMAreas_, v); }
  std::shared_ptr<ImageCaptureDevice> imageCaptureDevice() const { return get(imageCaptureDevice_); }
  void setImageCaptureDevice(const std::shared_ptr<ImageCaptureDevice>& v) { set(imageCaptureDevice_, v); }

  bool isMountable() const { return mountable().toBool(); }
  bool isAVCHDDevice() const { return AVCHDDevice().toBool(); }
  bool isCameraDevice() const { return cameraDevice().toBool(); }
  bool hasMultipleAVCHDAreas() const { return multipleAVCHDAreas().toBool(); }
  bool hasMultipleDCIMAreas() const { return multipleDCIMAreas().toBool(); }

  QString description() const { return volumeName(); }

  // Scans the folder below mountableVolumeName for "STREAM" folders below
  // "AVCHD" or "PRIVATE" and for a "DCIM" folder, turns the flags on and
  // answers the folders to gather from, in the order found.
  QStringList processAVCHDStructure();

 private:
  template <class T>
  T get(const T& field) const {
    std::lock_guard<std::mutex> hold(lock_);
    return field;
  }
  template <class T>
  void set(T& field, const T& value) {
    std::lock_guard<std::mutex> hold(lock_);
    field = value;
  }

  mutable std::mutex lock_;
  QString volumeName_;
  QString modelName_;
  QString mountableVolumeName_;
  QVariant deviceKey_;
  QVariant mountable_;
  QVariant avchdDevice_;
  QVariant cameraDevice_;
  QVariant multipleAVCHDAreas_;
  QVariant multipleDCIMAreas_;
  std::shared_ptr<ImageCaptureDevice> imageCaptureDevice_;
};

Q_DECLARE_METATYPE(std::shared_ptr<OrraDevice>)
Q_DECLARE_METATYPE(OrraDevice::List)
