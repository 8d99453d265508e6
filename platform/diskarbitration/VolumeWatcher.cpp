// Differences between readings of the mount table, limited to external volumes.
#include "platform/diskarbitration/VolumeWatcher.h"

#include <set>

VolumeWatcher::Changes VolumeWatcher::update(VolumeSource& source) {
  Changes changes;
  std::set<Key> seen;
  for (MountEntry& entry : source.readTable()) {
    if (entry.device == 0) continue;
    Key key{entry.device, entry.mountPoint};
    // A file system mounted twice (bind mounts) is one volume: the first mount point counts.
    bool sameDeviceSeen = false;
    for (const Key& k : seen) sameDeviceSeen |= k.first == entry.device;
    if (sameDeviceSeen) continue;
    if (known_.count(key)) {
      seen.insert(key);
      continue;
    }
    VolumeAttributes attributes = source.attributes(entry);
    if (!attributes.external) continue;
    seen.insert(key);
    Volume volume{std::move(entry), std::move(attributes)};
    known_.emplace(key, volume);
    changes.appeared.push_back(std::move(volume));
  }
  for (auto it = known_.begin(); it != known_.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    changes.disappeared.push_back(std::move(it->second));
    it = known_.erase(it);
  }
  return changes;
}
