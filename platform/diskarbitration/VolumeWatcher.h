#pragma once

#include <QString>
#include <map>
#include <utility>
#include <vector>

#include "platform/diskarbitration/VolumeSource.h"

// One mounted volume of an external device.
struct Volume {
  MountEntry mount;
  VolumeAttributes attributes;
};

// Turns successive readings of a volume source into appearances and
// disappearances of the volumes that match: mounted file systems of
// external block devices. Not thread-safe: one thread drives it.
class VolumeWatcher {
 public:
  struct Changes {
    std::vector<Volume> appeared;
    // As they were when they appeared: the device database may have
    // forgotten a disk that left.
    std::vector<Volume> disappeared;
  };

  // Reads the table again and answers what changed since the last call; the
  // first call reports every matching volume as appeared.
  Changes update(VolumeSource& source);
  std::size_t knownCount() const { return known_.size(); }

 private:
  using Key = std::pair<std::uint64_t, QString>;
  std::map<Key, Volume> known_;
};
