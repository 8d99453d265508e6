// coded_block_flag storage over two macroblock rows, for CABAC context selection.
#include "videotools/h264/VDCodedBlockFlags.h"

#include <cstring>

#include "videotools/core/VDException.h"

VDCodedBlockFlags::~VDCodedBlockFlags() {
  delete[] rows[0];
  delete[] rows[1];
}

void VDCodedBlockFlags::init(int widthInMbs) {
  if (widthInMbs <= 0) throw VDException("Illegal picture width");
  if (widthInMbs != width) {
    delete[] rows[0];
    delete[] rows[1];
    rows[0] = rows[1] = nullptr;
    width = widthInMbs;
    rows[0] = new uint8_t[width * kBytesPerMb];
    rows[1] = new uint8_t[width * kBytesPerMb];
  }
  std::memset(rows[0], 0, width * kBytesPerMb);
  std::memset(rows[1], 0, width * kBytesPerMb);
  baseRow = 0;
}

static inline int bitOf(const ResidualIndex& r) { return r.ctxBlockCat * 32 + r.subIndex * 8 + r.index * 2; }

// Callers stay within the two rows almost always, so the division that
// finds a macroblock's row is only done when the rows move on.
void VDCodedBlockFlags::set(bool flag, int mbAddr, const ResidualIndex& r) {
  int offset = mbAddr - baseRow * width;
  if (offset < 0 || offset >= 2 * width) {
    int row = mbAddr / width;
    int d = row - baseRow;
    if (d > 2 || d < 0) {
      std::memset(rows[0], 0, width * kBytesPerMb);
      std::memset(rows[1], 0, width * kBytesPerMb);
    } else {  // the row after the two: the newer becomes the older
      uint8_t* t = rows[0];
      rows[0] = rows[1];
      rows[1] = t;
      std::memset(rows[1], 0, width * kBytesPerMb);
    }
    baseRow = row - 1;
    offset = mbAddr - baseRow * width;
  }
  int bit = bitOf(r);
  if (bit < 0 || bit + 1 >= kBytesPerMb * 8) return;
  uint8_t* p = offset < width ? rows[0] + offset * kBytesPerMb : rows[1] + (offset - width) * kBytesPerMb;
  p[bit >> 3] |= uint8_t(1u << (bit & 7));
  if (flag) p[(bit + 1) >> 3] |= uint8_t(1u << ((bit + 1) & 7));
}

int VDCodedBlockFlags::get(int mbAddr, const ResidualIndex& r) const {
  if (r.ctxBlockCat == 5) return 1;
  if (width <= 0 || mbAddr < 0) return 0;
  int offset = mbAddr - baseRow * width;
  if (offset < 0 || offset >= 2 * width) return 0;
  int bit = bitOf(r);
  if (bit < 0 || bit + 1 >= kBytesPerMb * 8) return 0;
  const uint8_t* p = offset < width ? rows[0] + offset * kBytesPerMb : rows[1] + (offset - width) * kBytesPerMb;
  if (!(p[bit >> 3] & (1u << (bit & 7)))) return -1;
  return (p[(bit + 1) >> 3] >> ((bit + 1) & 7)) & 1;
}
