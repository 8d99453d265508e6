#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One mounted file system, as the mount table lists it.
struct MountEntry {
  std::uint64_t device = 0;  // the block device number (major:minor); 0 for virtual file systems
  QString mountPoint;        // unescaped
  QString source;            // e.g. /dev/sdb1
  QString fsType;
};

// What the device database knows of the disk behind a mount.
struct VolumeAttributes {
  QString label;   // file-system label; empty when none
  QString vendor;
  QString model;
  QString bus;     // "usb", "mmc", "ata" ...
  bool removable = false;
  // An external device: removable media or a disk on a hot-plug bus.
  bool external = false;
};

// Where the volume watcher learns about mounts: the system's mount table and
// device database, or a table the tests fill.
class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  virtual std::vector<MountEntry> readTable() = 0;
  virtual VolumeAttributes attributes(const MountEntry& entry) = 0;
  // A descriptor that poll() reports (POLLPRI, POLLERR or POLLIN) when the
  // table may have changed; -1 when the source cannot tell.
  virtual int changeDescriptor() const = 0;
  // Called after a wake-up, before the table is read again.
  virtual void acknowledgeChange() {}
};

// Parses the text of /proc/<pid>/mountinfo; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(const QByteArray& text);
