#pragma once

#include "platform/diskarbitration/VolumeEjector.h"

// Eject through UDisks2 on the system bus: the block device whose device
// number and mount point match is unmounted, then its drive is powered off
// when it can be (else ejected when it is ejectable).
class UDisksVolumeEjector : public VolumeEjector {
 public:
  Result eject(const QString& mountPoint, std::uint64_t deviceNumber) override;
};
