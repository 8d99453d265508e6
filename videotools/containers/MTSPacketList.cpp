// Keeps generated transport packets in time order, equal times in arrival order.
#include "videotools/containers/MTSPacketList.h"

#include <cstdio>
#include <iterator>

#include "videotools/containers/VDPacketMTS.h"

MTSPacketList::~MTSPacketList() {
  for (auto& entry : entries) delete entry.second;
}

void MTSPacketList::add(const double& time, VDPacketMTS* packet) {
  // Almost every packet belongs at or near the end: search from the back for
  // the last entry not later than the new one.
  auto position = entries.end();
  while (position != entries.begin()) {
    auto before = std::prev(position);
    if (before->first <= time) break;
    position = before;
  }
  // A packet that lands in front of one of its own PID would break that PID's
  // continuity order.
  if (position != entries.end() && position->second->PID == packet->PID) std::fputs("aaaaggghhh\n", stdout);
  entries.insert(position, {time, packet});
}

void MTSPacketList::popFront() {
  if (entries.empty()) return;
  delete entries.front().second;
  entries.pop_front();
}
