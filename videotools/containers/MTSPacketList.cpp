// Keeps generated transport packets in time order, equal times in arrival order.
#include "videotools/containers/MTSPacketList.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "videotools/containers/VDPacketMTS.h"

MTSPacketList::~MTSPacketList() {
  for (size_t i = head; i < entries.size(); ++i) delete entries[i].second;
}

void MTSPacketList::add(const double& time, VDPacketMTS* packet) {
  // The entries are in time order: the new one goes after every entry not
  // later than it.
  if (isEmpty() || entries.back().first <= time) {
    entries.emplace_back(time, packet);
    return;
  }
  const auto position = std::upper_bound(entries.begin() + static_cast<std::ptrdiff_t>(head), entries.end(), time,
                                         [](double t, const std::pair<double, VDPacketMTS*>& e) { return t < e.first; });
  // A packet that lands in front of one of its own PID would break that PID's
  // continuity order.
  if (position != entries.end() && position->second->PID == packet->PID) std::fputs("aaaaggghhh\n", stdout);
  entries.insert(position, {time, packet});
}

void MTSPacketList::popFront() {
  if (isEmpty()) return;
  delete entries[head].second;
  ++head;
  // The gone entries are dropped once they outnumber the rest.
  if (head == entries.size()) {
    entries.clear();
    head = 0;
  } else if (head >= 1024 && head * 2 >= entries.size()) {
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}
