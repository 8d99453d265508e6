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
  // Buffers are reallocated only on a width change, but both rows are cleared on every init.
  if (widthInMbs != width) {
    delete[] rows[0];
    delete[] rows[1];
    rows[0] = rows[1] = nullptr;
    width = widthInMbs;
    rows[0] = new Masks[width];
    rows[1] = new Masks[width];
  }
  std::memset(rows[0], 0, width * sizeof(Masks));
  std::memset(rows[1], 0, width * sizeof(Masks));
  baseRow = 0;
}

VDCodedBlockFlags::Masks* VDCodedBlockFlags::moveTo(int mbAddr) {
  if (width <= 0 || mbAddr < 0) return nullptr;
  const int row = mbAddr / width;
  const int d = row - baseRow;
  // Reached only when slot fails; d 2 is the next row, and anything else is a jump that drops both
  // rows.
  if (d > 2 || d < 0) {
    std::memset(rows[0], 0, width * sizeof(Masks));
    std::memset(rows[1], 0, width * sizeof(Masks));
  } else {  // the row after the two: the newer becomes the older
    Masks* t = rows[0];
    rows[0] = rows[1];
    rows[1] = t;
    std::memset(rows[1], 0, width * sizeof(Masks));
  }
  // The new row becomes rows[1]: width 10, baseRow 0 and mbAddr 20 give d 2, baseRow 1 and slot
  // rows[1][0].
  baseRow = row - 1;
  return slot(mbAddr);
}
