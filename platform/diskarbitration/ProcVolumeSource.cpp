// Mount table and disk attributes of the running system, through /proc and libudev.
#include "platform/diskarbitration/ProcVolumeSource.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <QByteArray>

#include "platform/foundation/SystemLog.h"

// O_CLOEXEC keeps the table's descriptor out of child processes; when the open fails, fd_ stays
// -1, so readTable answers an empty table and changeDescriptor answers -1.
ProcVolumeSource::ProcVolumeSource(const QString& mountInfoPath) : path_(mountInfoPath) {
  fd_ = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) systemLog("Cannot open the mount table %s\n", qPrintable(path_));
  // Without udev, every volume keeps its default attributes, so none is marked external.
  udev_ = udev_new();
  if (!udev_) systemLog("Cannot reach the device database (udev)\n");
}

ProcVolumeSource::~ProcVolumeSource() {
  if (fd_ >= 0) ::close(fd_);
  if (udev_) udev_unref(udev_);
}

std::vector<MountEntry> ProcVolumeSource::readTable() {
  if (fd_ < 0) return {};
  // The table is read from the start through the descriptor poll() watches,
  // the descriptor poll() watches.
  QByteArray text;
  char buffer[16384];
  // Rewinding before each read gives the whole current table, not the text after where the last
  // read stopped.
  if (::lseek(fd_, 0, SEEK_SET) < 0) {
    systemLog("Cannot read the mount table %s\n", qPrintable(path_));
    return {};
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      systemLog("Cannot read the mount table %s\n", qPrintable(path_));
      return {};
    }
    if (n == 0) break;
    text.append(buffer, n);
    // Past 64 MiB, reading stops and only the text read so far is parsed.
    if (text.size() > (64 << 20)) break;  // no real table is this large
  }
  return parseMountInfo(text);
}

namespace {
QString property(struct udev_device* d, const char* key) {
  const char* v = udev_device_get_property_value(d, key);
  return v ? QString::fromUtf8(v) : QString();
}
}  // namespace

VolumeAttributes ProcVolumeSource::attributes(const MountEntry& entry) {
  VolumeAttributes a;
  // Device 0 marks a virtual file system, which has no disk to look up.
  if (!udev_ || entry.device == 0) return a;
  // 'b' asks for the block device with this major:minor number.
  struct udev_device* d = udev_device_new_from_devnum(udev_, 'b', entry.device);
  if (!d) return a;
  a.label = property(d, "ID_FS_LABEL");
  a.vendor = property(d, "ID_VENDOR");
  a.model = property(d, "ID_MODEL");
  a.bus = property(d, "ID_BUS");
  // "removable" belongs to the whole disk, not to its partitions.
  struct udev_device* disk = udev_device_get_parent_with_subsystem_devtype(d, "block", "disk");
  // A whole disk has no "disk" parent, so its own attribute is read.
  const char* removable = udev_device_get_sysattr_value(disk ? disk : d, "removable");
  a.removable = removable && removable[0] == '1';
  bool hotplugBus = a.bus == "usb" || a.bus == "ieee1394" ||
                    udev_device_get_parent_with_subsystem_devtype(d, "mmc", nullptr) != nullptr ||
                    udev_device_get_parent_with_subsystem_devtype(d, "usb", nullptr) != nullptr;
  // A card-reader slot found only through its mmc parent gets "mmc" as its bus.
  if (a.bus.isEmpty() && udev_device_get_parent_with_subsystem_devtype(d, "mmc", nullptr)) a.bus = "mmc";
  a.external = a.removable || hotplugBus;
  // Only d is released; the parents looked up above belong to it.
  udev_device_unref(d);
  return a;
}
