#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class VDPacketMTS;

// Generated transport packets in ascending time order (milliseconds); equal
// times keep their order of arrival. Owns the packets it holds. A packet is
// either an object or a finished 192-byte source packet kept in a slot.
class MTSPacketList {
 public:
  static constexpr int kSlotSize = 192;

  MTSPacketList() = default;
  virtual ~MTSPacketList();
  MTSPacketList(const MTSPacketList&) = delete;
  MTSPacketList& operator=(const MTSPacketList&) = delete;

  void add(const double& time, VDPacketMTS* packet);
  // Room for a finished source packet of that PID, due at time: the caller
  // fills its 192 bytes before the next call on the list.
  unsigned char* addSourcePacket(const double& time, uint32_t pid);
  bool isEmpty() const { return head == entries.size(); }
  size_t size() const { return entries.size() - head; }
  double frontTime() const { return entries[head].time; }
  // The first packet when it is an object, null when it is a source packet.
  VDPacketMTS* front() const { return entries[head].packet; }
  // The 192 bytes of the first packet when it is a source packet.
  const unsigned char* frontSourcePacket() const { return slotAt(entries[head].slot); }
  // Deletes the first packet and drops its entry.
  void popFront();

 private:
  struct Entry {
    double time;
    VDPacketMTS* packet;  // null for a source packet
    uint32_t slot;
    uint32_t pid;
  };
  static constexpr uint32_t kSlotsPerChunk = 1024;

  void insert(const Entry& entry);
  unsigned char* slotAt(uint32_t slot) const {
    return chunks[slot / kSlotsPerChunk].get() + static_cast<size_t>(slot % kSlotsPerChunk) * kSlotSize;
  }

  // Entries before head are gone. A vector: no allocation per packet, and a
  // packet that lands among later ones (audio between the packets of a
  // video frame) moves the entries after it in one block.
  std::vector<Entry> entries;
  size_t head = 0;
  // Slots are never given back while the list lives; the last freed is the
  // next taken, so the few hundred in use stay in the cache.
  std::vector<std::unique_ptr<unsigned char[]>> chunks;
  std::vector<uint32_t> freeSlots;
};
