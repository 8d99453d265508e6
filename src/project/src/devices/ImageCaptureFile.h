#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>

class CameraSession;

// One file on a camera, described by a property dictionary: "icao" object
// id, "ifil" name, "isiz" size, "9003" capture time text, "0112"
// orientation, and "folder", the camera's folder that holds it.
class ImageCaptureFile {
 public:
  static std::shared_ptr<ImageCaptureFile> fileWithDictionary(const QVariantMap& dictionary,
                                                              std::shared_ptr<CameraSession> session);
  ImageCaptureFile(const QVariantMap& dictionary, std::shared_ptr<CameraSession> session);

  QString name() const;
  unsigned long size() const;
  QString date() const;
  unsigned long angle() const;
  QString folder() const;
  // Seconds since 1970 of the camera's time for the file; 0 when unknown.
  qint64 modificationTime() const;
  const QVariantMap& properties() const { return property_; }

  // The camera's preview, in JPEG form; empty when there is none.
  QByteArray thumbnail();
  // Copies the file into the folder and answers its local path, or an empty
  // string. The copy gets the camera's time as its modification time and a
  // name of its own when the folder holds another file of that name; a copy
  // already made of the same file is answered again. Fails before writing
  // when the folder's file system lacks the room.
  QString downloadFile(const QString& folder, bool andDelete);
  QString description() const;

 private:
  QVariantMap property_;
  std::shared_ptr<CameraSession> session_;
};
