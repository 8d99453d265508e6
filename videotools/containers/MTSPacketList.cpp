// Keeps generated transport packets in time order, equal times in arrival order.
#include "videotools/containers/MTSPacketList.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "videotools/containers/VDPacketMTS.h"

MTSPacketList::~MTSPacketList() {
  for (size_t i = head; i < entries.size(); ++i) delete entries[i].packet;
}

void MTSPacketList::insert(const Entry& entry) {
  // The entries are in time order: the new one goes after every entry not
  // later than it.
  if (isEmpty() || entries.back().time <= entry.time) {
    entries.push_back(entry);
    return;
  }
  const auto position = std::upper_bound(entries.begin() + static_cast<std::ptrdiff_t>(head), entries.end(), entry.time,
                                         [](double t, const Entry& e) { return t < e.time; });
  // A packet that lands in front of one of its own PID would break that PID's
  // continuity order.
  if (position != entries.end() && position->pid == entry.pid) std::fputs("aaaaggghhh\n", stdout);
  entries.insert(position, entry);
}

void MTSPacketList::add(const double& time, VDPacketMTS* packet) { insert({time, packet, 0, packet->PID}); }

unsigned char* MTSPacketList::addSourcePacket(const double& time, uint32_t pid) {
  if (freeSlots.empty()) {
    const uint32_t first = static_cast<uint32_t>(chunks.size()) * kSlotsPerChunk;
    chunks.push_back(std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(kSlotsPerChunk) * kSlotSize));
    for (uint32_t i = kSlotsPerChunk; i > 0; --i) freeSlots.push_back(first + i - 1);
  }
  const uint32_t slot = freeSlots.back();
  freeSlots.pop_back();
  insert({time, nullptr, slot, pid});
  return slotAt(slot);
}

void MTSPacketList::popFront() {
  if (isEmpty()) return;
  const Entry& gone = entries[head];
  if (gone.packet != nullptr)
    delete gone.packet;
  else
    freeSlots.push_back(gone.slot);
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
