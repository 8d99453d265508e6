#pragma once

#include <cstddef>
#include <deque>
#include <utility>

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
  bool isEmpty() const { return entries.empty(); }
  size_t size() const { return entries.size(); }
  double frontTime() const { return entries.front().first; }
  VDPacketMTS* front() const { return entries.front().second; }
  // Deletes the first packet and drops its entry.
  void popFront();

 private:
  // A deque rather than a list: no allocation per packet.
  std::deque<std::pair<double, VDPacketMTS*>> entries;
};
