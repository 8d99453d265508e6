// mb_type binarization: the bins read so far looked up in the table of the slice type.
#include "videotools/h264/VDBinMBType.h"

#include "videotools/core/VDException.h"
#include "videotools/h264/VDBinTables.h"

bool VDBinMBType::matchIn(const VDBinString* table, int count) {
  // Records pack at most 8 bins, so a longer string can never match; false means keep reading
  // bins.
  if (binCount > 8 || (bins >> 8) != 0) return false;
  for (int i = 0; i < count; i++) {
    // Length must match as well as the packed bits, since bins 0 and 0,0 both pack to 0; the first
    // record hit gives the value.
    if (table[i].length != 0 && table[i].length == binCount && table[i].packed == uint8_t(bins)) {
      value = i;
      return true;
    }
  }
  return false;
}

bool VDBinMBType::checkMatch() {
  // P and SP slices share the P table; any slice_type outside 0-9 throws.
  switch (sliceType) {
    case 0: case 5: case 3: case 8:
      return matchIn(VDBinTables::mbTypeP, VDBinTables::kMbTypeP);
    case 1: case 6:
      return matchIn(VDBinTables::mbTypeB, VDBinTables::kMbTypeB);
    case 2: case 7:
      return matchIn(VDBinTables::mbTypeI, VDBinTables::kMbTypeI);
    case 4: case 9:
      return matchIn(VDBinTables::mbTypeSI, VDBinTables::kMbTypeSI);
    default:
      throw VDException("VDBinMBType::checkMatch - Illegal slice type");
  }
}
