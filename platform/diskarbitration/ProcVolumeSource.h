#pragma once

#include <QString>

#include "platform/diskarbitration/VolumeSource.h"

struct udev;

// The process's mount table (/proc/self/mountinfo, which poll() reports as
// changed with POLLPRI) and the attributes libudev keeps for each disk.
class ProcVolumeSource : public VolumeSource {
 public:
  explicit ProcVolumeSource(const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
  ~ProcVolumeSource() override;
  ProcVolumeSource(const ProcVolumeSource&) = delete;
  ProcVolumeSource& operator=(const ProcVolumeSource&) = delete;

  std::vector<MountEntry> readTable() override;
  VolumeAttributes attributes(const MountEntry& entry) override;
  int changeDescriptor() const override { return fd_; }

 private:
  QString path_;
  int fd_ = -1;
  struct udev* udev_ = nullptr;
};
