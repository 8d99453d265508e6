#pragma once

#include <QString>
#include <cstdint>

// Unmounts a volume and, when its drive allows, powers the drive off. The
// volume is named by its mount point and block device number as recorded
// when it appeared. Calls block: run them off the main thread.
class VolumeEjector {
 public:
  struct Result {
    bool ok = false;
    QString error;  // why it failed, from the system
  };
  virtual ~VolumeEjector() = default;
  virtual Result eject(const QString& mountPoint, std::uint64_t deviceNumber) = 0;
};
