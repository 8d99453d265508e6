// Cameras reached through the camera library: description, session, file list and download area.
#include "src/project/src/devices/ImageCaptureDevice.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>
#include <set>

#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "platform/imagecapture/GPhotoCamera.h"
#include "src/project/src/devices/ImageCaptureFile.h"

namespace {

// gAreasLock guards gAreasInUse. The multiset counts each retain of a cleaned path, so a folder
// retained by two gatherings stays in use until both have released it.
std::mutex gAreasLock;
std::multiset<QString> gAreasInUse;

// A camera's name comes from the device: it never reaches a path unchecked.
QString safeFolderName(const QString& name) {
  // Any character other than a letter, digit, space, '_', '-' or '.' becomes '_', and so does '/',
  // so the name stays one folder level. For example, "EOS/5D:II" becomes "EOS_5D_II".
  QString out;
  for (QChar c : name) {
    bool plain = c.isLetterOrNumber() || c == ' ' || c == '_' || c == '-' || c == '.';
    out.append(plain && c.unicode() >= 0x20 ? c : QChar('_'));
  }
  while (out.startsWith('.') || out.startsWith('-') || out.startsWith(' ')) out.remove(0, 1);
  // The name is cut to 64 characters and then trimmed. A name left empty, such as "...", becomes
  // "Camera".
  out = out.left(64).trimmed();
  return out.isEmpty() ? QStringLiteral("Camera") : out;
}

}  // namespace

CameraSession::CameraSession(const CameraId& id) : id_(id) {}
CameraSession::~CameraSession() = default;

// The camera is opened on the first call. After a failure camera_ stays null, so each later call
// tries to open it again and logs again.
GPhotoCamera* CameraSession::camera() {
  if (!camera_) {
    int error = 0;
    camera_ = GPhotoCamera::open(id_, &error);
    if (!camera_)
      systemLog("Cannot open the camera %s on %s: %s (%d)\n", qPrintable(id_.model), qPrintable(id_.port),
                qPrintable(GPhotoCamera::errorText(error)), error);
  }
  return camera_.get();
}

// After close(), the next camera() call reopens the camera, both for the device and for its files,
// which share this session.
void CameraSession::close() { camera_.reset(); }

std::shared_ptr<ImageCaptureDevice> ImageCaptureDevice::deviceWithDictionary(const QVariantMap& dictionary) {
  return std::make_shared<ImageCaptureDevice>(dictionary);
}

// A leftover download area with the same safe name and key is removed, unless a gathering has
// retained it. For example, name "EOS 5D" with key 2 gives "<scratch>/EOS 5D-2". Without a
// ScratchDirectory nothing is checked.
ImageCaptureDevice::ImageCaptureDevice(const QVariantMap& dictionary) : property_(dictionary) {
  deviceKey_ = property_.value("icao");
  QString scratch = UserDefaults::standard().stringForKey("ScratchDirectory");
  if (scratch.isEmpty()) return;
  QString old = scratch + '/' + downloadAreaName();
  if (QFileInfo(old).isDir()) {
    if (isDownloadAreaInUse(old)) {
      systemLog(" Keeping %s devices temp files: a gathering uses them.\n", qPrintable(name()));
    } else {
      systemLog(" Deleteing %s devices temp files.\n", qPrintable(name()));
      QDir(old).removeRecursively();
    }
  }
}

// Only the connection is closed. The CameraSession lives on while any of its files still holds it.
ImageCaptureDevice::~ImageCaptureDevice() { closeSession(); }

QString ImageCaptureDevice::name() const { return property_.value("ifil").toString(); }

// The nested "deviceDatabase" map wins when it is present, otherwise the top-level "modelName" is
// used.
QString ImageCaptureDevice::modelName() const {
  if (property_.contains("deviceDatabase")) return property_.value("deviceDatabase").toMap().value("modelName").toString();
  return property_.value("modelName").toString();
}

QString ImageCaptureDevice::iconFileName() const {
  return property_.value("deviceDatabase").toMap().value("iconFile").toString();
}

// A missing "device module" counts as "PTPCamera.app". The result is recomputed on every call.
QString ImageCaptureDevice::deviceType() {
  QString module = property_.value("device module").toString();
  deviceType_ = module.isEmpty() ? QStringLiteral("PTPCamera.app") : module;
  return deviceType_;
}

bool ImageCaptureDevice::isCameraDevice() {
  cameraDevice_ = deviceType().endsWith("PTPCamera.app");
  systemLog("isCameraDevice <%s> value <%s>\n", qPrintable(name()), cameraDevice_ ? "YES" : "NO");
  return cameraDevice_;
}

bool ImageCaptureDevice::isIPhoneDevice() {
  iPhoneDevice_ = modelName() == "Apple iPhone";
  systemLog(" value %s \n", iPhoneDevice_ ? "YES" : "NO");
  return iPhoneDevice_;
}

// This is the same model and port pair that keyForCamera() keys on, so a session opens the camera
// that was listed.
CameraId ImageCaptureDevice::cameraId() const {
  return {property_.value("modelName").toString(), property_.value("port").toString()};
}

QString ImageCaptureDevice::downloadAreaName() const {
  return safeFolderName(name()) + '-' + deviceKey_.toString();
}

// Only a success is cached, so a failed attempt is tried again on the next call. mkdir() makes one
// level only, so a missing scratch folder makes this fail.
QString ImageCaptureDevice::deviceLocation() {
  if (!deviceLocation_.isEmpty()) return deviceLocation_;
  QString scratch = UserDefaults::standard().stringForKey("ScratchDirectory");
  if (scratch.isEmpty()) return QString();
  QString path = scratch + '/' + downloadAreaName();
  if (!QFileInfo(path).isDir() && !QDir().mkdir(path)) {
    systemLog(" Unable to create device temp area %s \n", qPrintable(path));
    return QString();
  }
  deviceLocation_ = path;
  return deviceLocation_;
}

QByteArray ImageCaptureDevice::iconThumbnail() {
  systemLog("No icon for the camera %s (code %d)\n", qPrintable(name()), 0);
  return QByteArray();
}

bool ImageCaptureDevice::openSession() {
  if (!session_) session_ = std::make_shared<CameraSession>(cameraId());
  return session_->camera() != nullptr;
}

bool ImageCaptureDevice::closeSession() {
  if (session_) session_->close();
  return true;
}

// A session is opened when there is none or it is closed. Object ids run from 1 in listing order
// and restart on each call. "9003" is written in the same format that modificationTime() parses.
// With download set but no download area, the location is empty and each downloadFile() call
// refuses it. The session is closed at the end, and each file reopens it on demand.
QList<std::shared_ptr<ImageCaptureFile>> ImageCaptureDevice::getFileList(bool download) {
  QList<std::shared_ptr<ImageCaptureFile>> files;
  if (!session_ || !session_->isOpen()) openSession();
  GPhotoCamera* camera = session_ ? session_->camera() : nullptr;
  std::vector<CameraFileEntry> entries;
  int result = camera ? camera->listFiles(entries) : -1;
  if (result < 0)
    systemLog("Error obtaining file list from device %s: reason %d\n", qPrintable(name()), result);
  QString location = download ? deviceLocation() : QString();
  unsigned objectId = 1;
  for (const CameraFileEntry& entry : entries) {
    QVariantMap dictionary;
    dictionary["icao"] = objectId++;
    dictionary["ifil"] = entry.name;
    dictionary["isiz"] = qulonglong(entry.size);
    dictionary["folder"] = entry.folder;
    if (entry.mtime > 0) {
      dictionary["mtime"] = qlonglong(entry.mtime);
      dictionary["9003"] = QDateTime::fromSecsSinceEpoch(entry.mtime).toString("yyyy:MM:dd HH:mm:ss");
    }
    auto file = ImageCaptureFile::fileWithDictionary(dictionary, session_);
    files.append(file);
    if (download) file->downloadFile(location, false);
  }
  closeSession();
  return files;
}

QString ImageCaptureDevice::description() const {
  QStringList parts;
  for (auto it = property_.begin(); it != property_.end(); ++it) parts << it.key() + " = " + it.value().toString();
  return QString("%1: {%2}").arg(name(), parts.join("; "));
}

void ImageCaptureDevice::retainDownloadArea(const QString& folder) {
  std::lock_guard<std::mutex> hold(gAreasLock);
  // Cleaning the path makes "a/b/" and "a//b" count as one folder. A release removes a single
  // count.
  gAreasInUse.insert(QDir::cleanPath(folder));
}

void ImageCaptureDevice::releaseDownloadArea(const QString& folder) {
  std::lock_guard<std::mutex> hold(gAreasLock);
  auto it = gAreasInUse.find(QDir::cleanPath(folder));
  if (it != gAreasInUse.end()) gAreasInUse.erase(it);
}

bool ImageCaptureDevice::isDownloadAreaInUse(const QString& folder) {
  std::lock_guard<std::mutex> hold(gAreasLock);
  return gAreasInUse.count(QDir::cleanPath(folder)) > 0;
}
