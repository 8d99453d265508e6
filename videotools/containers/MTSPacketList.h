#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class VDPacketMTS;

// Generated transport packets in ascending time order (milliseconds); equal
// times keep their order of arrival. Owns the packets it holds.
class MTSPacketList {
 public:
  MTSPacketList() = default;
  virtual ~MTSPacketList();
  MTSPacketList(const MTSPacketList&) = delete;
  MTSPacketList& operator=(const MTSPacketList&) = delete;

  void add(const double& time, VDPacketMTS* packet);
  bool isEmpty() const { return head == entries.size(); }
  size_t size() const { return entries.size() - head; }
  double frontTime() const { return entries[head].first; }
  VDPacketMTS* front() const { return entries[head].second; }
  // Deletes the first packet and drops its entry.
  void popFront();

 private:
  // Entries before head are gone. A vector: no allocation per packet, and a
  // packet that lands among later ones (audio between the packets of a
  // video frame) moves the entries after it in one block.
  std::vector<std::pair<double, VDPacketMTS*>> entries;
  size_t head = 0;
};
