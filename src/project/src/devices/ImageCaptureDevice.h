#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

#include "platform/imagecapture/CameraSource.h"

class CameraSession;
class GPhotoCamera;
class ImageCaptureFile;

// A camera that the system does not mount, described by a property
// dictionary ("icao" object id, "ifil" name, "modelName", "device module",
// and "port", the camera library's port). Its files are reached through a
// session of the camera library and downloaded into a download area in the
// scratch folder. Used by one thread at a time.
class ImageCaptureDevice {
 public:
  static std::shared_ptr<ImageCaptureDevice> deviceWithDictionary(const QVariantMap& dictionary);
  // A device without a dictionary (a removed camera).
  ImageCaptureDevice() = default;
  explicit ImageCaptureDevice(const QVariantMap& dictionary);
  ~ImageCaptureDevice();
  ImageCaptureDevice(const ImageCaptureDevice&) = delete;
  ImageCaptureDevice& operator=(const ImageCaptureDevice&) = delete;

  QVariant deviceKey() const { return deviceKey_; }
  void setDeviceKey(const QVariant& key) { deviceKey_ = key; }
  QString name() const;
  QString modelName() const;
  QString iconFileName() const;
  QString deviceType();
  bool isCameraDevice();
  bool isIPhoneDevice();
  const QVariantMap& properties() const { return property_; }
  CameraId cameraId() const;

  // The download area: <ScratchDirectory>/<safe name>-<key>, created on first
  // use (its parent is not). Empty when it cannot be made.
  QString deviceLocation();
  // The safe folder name of the download area.
  QString downloadAreaName() const;
  // A JPEG of the camera's icon; the camera library has none, so empty.
  QByteArray iconThumbnail();

  // Lists the camera's files and, with download, copies each one into the
  // download area.
  QList<std::shared_ptr<ImageCaptureFile>> getFileList(bool download);
  bool openSession();
  bool closeSession();
  QString description() const;

  // A gathering marks the download area as in use: a new wrapper for the
  // same camera removes an old area only when nothing uses it.
  static void retainDownloadArea(const QString& folder);
  static void releaseDownloadArea(const QString& folder);
  static bool isDownloadAreaInUse(const QString& folder);

 private:
  QVariantMap property_;
  QString deviceLocation_;
  QVariant deviceKey_;
  bool iPhoneDevice_ = false;
  bool cameraDevice_ = false;
  QString deviceType_;
  std::shared_ptr<CameraSession> session_;
};

// The camera library's connection to one camera, opened when first needed
// and shared by the device and its files.
class CameraSession {
 public:
  explicit CameraSession(const CameraId& id);
  ~CameraSession();
  // The open camera, or null (the error is logged).
  GPhotoCamera* camera();
  void close();
  bool isOpen() const { return camera_ != nullptr; }

 private:
  CameraId id_;
  std::unique_ptr<GPhotoCamera> camera_;
};
