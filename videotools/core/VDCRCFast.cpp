// The table-driven CRC-32, its 256-entry table built at compile time.
#include "videotools/core/VDCRCFast.h"

#include <array>

namespace {

// Entry i is the register after byte i, held in the top eight bits, goes through eight
// shift-and-divide steps, so compute advances a whole byte with one lookup.
constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i << 24;
    for (int b = 0; b < 8; ++b) reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
    table[i] = reg;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

void VDCRCFast::compute() {
  uint32_t reg = 0xFFFFFFFFu;
  // The register's top byte mixed with the next data byte picks the entry, and the other 24 bits
  // shift up; a length of 0 stores the starting register unchanged.
  for (uint32_t i = 0; i < length; ++i) reg = (reg << 8) ^ kTable[(reg >> 24) ^ data[i]];
  store(reg);
}
