#pragma once

#include <cstdint>
#include <cstring>

#include "videotools/core/VDPacket.h"

// Storage of a packet read as a fixed-size header and an owned payload: the
// header bytes as read, a copy of the payload, and `size`.
template <int HeaderSize>
class VDHeaderedPacket : public VDPacket {
 public:
  static constexpr int kHeaderSize = HeaderSize;

  VDHeaderedPacket() = default;
  VDHeaderedPacket(const VDHeaderedPacket&) = delete;
  VDHeaderedPacket& operator=(const VDHeaderedPacket&) = delete;
  ~VDHeaderedPacket() override { delete[] payload; }

  // Writes the header and then the payload; returns payload length + header size.
  int getData(unsigned char* destination) const {
    std::memcpy(destination, header, kHeaderSize);
    if (size > 0 && payload) std::memcpy(destination + kHeaderSize, payload, static_cast<size_t>(size));
    return size + kHeaderSize;
  }

  // Replaces the payload with a copy; `size` becomes its length.
  void setData(const unsigned char* bytes, int length) {
    freePayload();
    size = length > 0 ? length : 0;
    if (size > 0) {
      payload = new unsigned char[static_cast<size_t>(size)];
      std::memcpy(payload, bytes, static_cast<size_t>(size));
    }
  }

  const unsigned char* getPayload() const { return payload; }

  unsigned char header[kHeaderSize] = {};
  unsigned char* payload = nullptr;
  int32_t size = 0;

 protected:
  // Clears the header, frees the payload and zeroes `size`.
  void clearStorage() {
    std::memset(header, 0, sizeof header);
    freePayload();
    size = 0;
  }

 private:
  void freePayload() {
    delete[] payload;
    payload = nullptr;
  }
};
