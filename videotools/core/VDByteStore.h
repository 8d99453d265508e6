#pragma once

#include <cstdint>

// The ring of an in-process pipe. Not locked: the pipe guards it.
class VDByteStore {
 public:
  static constexpr int kReserve = 10;

  explicit VDByteStore(int size);
  ~VDByteStore();
  VDByteStore(const VDByteStore&) = delete;
  VDByteStore& operator=(const VDByteStore&) = delete;

  // Both raise VDException "VDByteStore::too many bytes" beyond what is
  // available / what there is room for.
  void read(int n, unsigned char* dst);
  void write(int n, const unsigned char* src);
  // VDException "VDByteStore::no room to backup" beyond the bytes behind
  // the read position that still hold read data.
  void backup(int n);

  int available() const;
  // Writing never overwrites the last `reserve` bytes read.
  int room() const { return size - available() - reserve; }

  int32_t size;
  unsigned char* data;
  uint32_t readIndex = 0;
  uint32_t writeIndex = 0;
  unsigned long long readTotal = 0;
  unsigned long long writeTotal = 0;
  int32_t reserve = kReserve;
};
