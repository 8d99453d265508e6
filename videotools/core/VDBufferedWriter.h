#pragma once

#include "videotools/core/VDWriter.h"

// A VDWriter over its own buffer, grown in whole steps so that at least ten
// bytes stay free after every write (room for a CRC_32 without a check).
class VDBufferedWriter : public VDWriter {
 public:
  explicit VDBufferedWriter(unsigned step);
  ~VDBufferedWriter() override;

  void writeBytes(int n, const unsigned char* source) override;
  void writeBit(bool bit) override;
  void writeByte(unsigned char value) override;

  uint32_t capacity;
  uint32_t growStep;

 private:
  static constexpr int64_t kReserve = 10;
  // Grows step by step until `used` bytes leave the reserve free.
  void ensure(int64_t used);
  void grow();
};
