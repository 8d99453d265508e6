/*
 * A VolumeSource whose mount table and per-device attributes are plain fields; the test fills them
 * directly or through mount and unmount. readTable and attributes answer from those fields, and
 * changeDescriptor always answers -1.
 */
#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/diskarbitration/VolumeSource.h"

// A mount table the test writes, with the attributes udev would give.
class FakeVolumeSource : public VolumeSource {
 public:
  std::vector<MountEntry> table;
  std::map<std::uint64_t, VolumeAttributes> attributesByDevice;

  std::vector<MountEntry> readTable() override { return table; }
  // Asking about a device that is not in the map inserts default-constructed attributes and
  // answers them, because operator[] creates missing keys.
  VolumeAttributes attributes(const MountEntry& e) override { return attributesByDevice[e.device]; }
  int changeDescriptor() const override { return -1; }

  void mount(std::uint64_t device, const QString& at, const QString& label, bool external = true) {
    table.push_back({device, at, QString("/dev/sdz%1").arg(device), "vfat"});
    attributesByDevice[device] = {label, "Vendor", "CardReader", "usb", true, external};
  }
  void unmount(std::uint64_t device) {
    // Removes every entry of that device but keeps its attributes, so mounting it again simply
    // overwrites them.
    table.erase(std::remove_if(table.begin(), table.end(), [device](const MountEntry& e) { return e.device == device; }),
                table.end());
  }
};
