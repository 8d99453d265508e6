#pragma once

#include <cstdint>

// A 32-bit value to be written big-endian at a file position.
class DataChange32 {
 public:
  DataChange32(uint64_t position, uint32_t newValue) : offset(position), value(newValue) {}
  virtual ~DataChange32() = default;

  uint64_t offset;
  uint32_t value;
};
