#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imagecapture/CameraSource.h"

struct _Camera;
struct _GPContext;

// One file on a camera.
struct CameraFileEntry {
  QString folder;  // the camera's folder, e.g. "/DCIM/100CANON"
  QString name;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since 1970 UTC; 0 when the camera does not say
  QString mimeType;
};

// An open session with one camera through libgphoto2. One thread at a time.
class GPhotoCamera {
 public:
  // Null, with the library's code in *error, when the camera cannot be opened.
  static std::unique_ptr<GPhotoCamera> open(const CameraId& id, int* error = nullptr);
  ~GPhotoCamera();
  GPhotoCamera(const GPhotoCamera&) = delete;
  GPhotoCamera& operator=(const GPhotoCamera&) = delete;

  // Every file below the camera's root, folder by folder. Answers the
  // library's code (0 on success); what was listed before a failure stays.
  int listFiles(std::vector<CameraFileEntry>& files);
  // The camera's own preview image (usually a JPEG); empty when it has none.
  QByteArray thumbnail(const QString& folder, const QString& name, int* error = nullptr);
  // Writes the file's bytes to the descriptor (which stays open). Answers
  // the library's code.
  int download(const QString& folder, const QString& name, int fd);

  static QString errorText(int code);
  // Whether the installed camera drivers know the model ("Directory Browse" ...).
  static bool hasModel(const QString& model);

 private:
  GPhotoCamera() = default;
  int listFolder(const QString& folder, int depth, std::vector<CameraFileEntry>& files);

  _Camera* camera_ = nullptr;
  _GPContext* context_ = nullptr;
};
