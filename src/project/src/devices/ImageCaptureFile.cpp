// One camera file: its description, preview and download into a folder.
#include "src/project/src/devices/ImageCaptureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "platform/foundation/SystemLog.h"
#include "platform/imagecapture/GPhotoCamera.h"
#include "src/project/src/files/FileCopier.h"
#include "src/project/src/devices/ImageCaptureDevice.h"

std::shared_ptr<ImageCaptureFile> ImageCaptureFile::fileWithDictionary(const QVariantMap& dictionary,
                                                                       std::shared_ptr<CameraSession> session) {
  // The camera library's listing already carries every property the
  // application reads, so there is no fuller dictionary to ask for.
  return std::make_shared<ImageCaptureFile>(dictionary, std::move(session));
}

ImageCaptureFile::ImageCaptureFile(const QVariantMap& dictionary, std::shared_ptr<CameraSession> session)
    : property_(dictionary), session_(std::move(session)) {}

QString ImageCaptureFile::name() const { return property_.value("ifil").toString(); }
// A missing "isiz" gives 0, which turns off the size checks in downloadFile().
unsigned long ImageCaptureFile::size() const { return property_.value("isiz").toULongLong(); }
QString ImageCaptureFile::date() const { return property_.value("9003").toString(); }
unsigned long ImageCaptureFile::angle() const { return property_.value("0112").toULongLong(); }
QString ImageCaptureFile::folder() const { return property_.value("folder").toString(); }

// "mtime" from the listing is preferred. Otherwise the "9003" text is parsed. A missing or
// unreadable date gives 0, which turns off both the earlier-copy check and the timestamp setting
// in downloadFile().
qint64 ImageCaptureFile::modificationTime() const {
  if (property_.contains("mtime")) return property_.value("mtime").toLongLong();
  QDateTime taken = QDateTime::fromString(date(), "yyyy:MM:dd HH:mm:ss");
  return taken.isValid() ? taken.toSecsSinceEpoch() : 0;
}

// The camera is opened through the shared session if needed. The logged code stays -1 when there
// is no camera.
QByteArray ImageCaptureFile::thumbnail() {
  GPhotoCamera* camera = session_ ? session_->camera() : nullptr;
  int error = -1;
  QByteArray data = camera ? camera->thumbnail(folder(), name(), &error) : QByteArray();
  if (data.isEmpty()) systemLog("No thumbnail for %s: code %d\n", qPrintable(name()), error);
  return data;
}

// On success, returns the path of the file in the folder, either an earlier identical copy or a
// new one. On every refusal or failure, returns an empty string.
QString ImageCaptureFile::downloadFile(const QString& folder, bool /*andDelete*/) {
  const QString fileName = name();
  if (!QFileInfo(folder).isDir()) {
    systemLog("Download of %s: %s is not a valid folder\n", qPrintable(fileName), qPrintable(folder));
    return QString();
  }
  // The name comes from the camera: only its last component, never a path.
  QString safeName = QFileInfo(fileName).fileName();
  // Only the last component is kept, so "a/../b.jpg" becomes "b.jpg". Names starting with '.' are
  // refused as well.
  if (safeName.isEmpty() || safeName == "." || safeName == ".." || safeName.startsWith('.')) {
    systemLog("Download of %s refused: not a plain file name\n", qPrintable(fileName));
    return QString();
  }
  const qint64 mtime = modificationTime();
  // The same camera file downloaded before (same size and time) is not fetched twice.
  int dot = safeName.lastIndexOf('.');
  // Candidate names run "IMG.JPG", "IMG_2.JPG", "IMG_3.JPG", and so on, or "README_2" when there
  // is no extension. The scan stops at the first name that does not exist. It returns an existing
  // file whose size and modification time both match the camera file.
  for (int n = 1; n < 10000; ++n) {
    QString candidate = n == 1 ? safeName
                               : (dot > 0 ? QString("%1_%2%3").arg(safeName.left(dot)).arg(n).arg(safeName.mid(dot))
                                          : QString("%1_%2").arg(safeName).arg(n));
    QFileInfo existing(folder + '/' + candidate);
    if (!existing.exists()) break;
    if (quint64(existing.size()) == size() && mtime > 0 && existing.lastModified().toSecsSinceEpoch() == mtime)
      return existing.filePath();
  }
  // Free space is compared with the listed size, before any byte is fetched.
  if (FileCopier::freeSpace(folder) < size()) {
    systemLog("Download of %s: not enough room in %s\n", qPrintable(fileName), qPrintable(folder));
    return QString();
  }
  GPhotoCamera* camera = session_ ? session_->camera() : nullptr;
  if (!camera) {
    systemLog("Download of %s failed: no session with the camera\n", qPrintable(fileName));
    return QString();
  }
  const QString temporary = folder + '/' + FileCopier::temporaryName(safeName);
  QByteArray temporaryBytes = QFile::encodeName(temporary);
  ::unlink(temporaryBytes.constData());
  // The leftover temporary was unlinked just before, so the exclusive create makes a new, empty
  // file.
  int fd = ::open(temporaryBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    systemLog("Download of %s into %s failed: cannot create the file (%d)\n", qPrintable(fileName), qPrintable(folder),
              errno);
    return QString();
  }
  int result = camera->download(this->folder(), fileName, fd);
  struct stat st;
  // The size check is skipped when the listing gave size 0.
  bool ok = result >= 0 && ::fstat(fd, &st) == 0 && (size() == 0 || quint64(st.st_size) == size());
  if (ok && mtime > 0) {
    // Both the access and modification times are set to the camera time, so the earlier-copy scan
    // recognises this file on a later download.
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ok = ::futimens(fd, times) == 0;
  }
  // The data is flushed before the rename, and a failing close() also counts as a failure.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  QString target;
  if (ok) {
    // EEXIST means another file took the chosen name between uniqueName() and the rename, so a
    // fresh name is tried, up to 1000 times. Any other error stops at once.
    for (int attempt = 0; attempt < 1000 && target.isEmpty(); ++attempt) {
      QString candidate = folder + '/' + FileCopier::uniqueName(folder, safeName);
      int err = FileCopier::renameNoReplace(temporary, candidate);
      if (err == 0) target = candidate;
      else if (err != EEXIST) break;
    }
  }
  if (target.isEmpty()) {
    ::unlink(temporaryBytes.constData());
    // The logged code is the camera's download result, which can be non-negative when the failure
    // happened after the download, on the local side.
    systemLog("Download of %s failed: code %d\n", qPrintable(fileName), result);
    return QString();
  }
  // The folder is synced after the rename.
  FileCopier::syncFolder(folder);
  return target;
}

QString ImageCaptureFile::description() const {
  return QString("%1 (%2 bytes): %3").arg(name()).arg(size()).arg(folder());
}
