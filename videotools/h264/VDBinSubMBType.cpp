// sub_mb_type binarization: the bins looked up in the P or B table of the slice type.
#include "videotools/h264/VDBinSubMBType.h"

#include "videotools/core/VDException.h"
#include "videotools/h264/VDBinTables.h"

bool VDBinSubMBType::checkMatch() {
  switch (sliceType) {
    case 0: case 3: case 5: case 8:
      return matchIn(VDBinTables::subMbTypeP, VDBinTables::kSubMbTypeP);
    case 1: case 6:
      return matchIn(VDBinTables::subMbTypeB, VDBinTables::kSubMbTypeB);
    default:
      throw VDException("VDBinSubMBType::checkMatch - Illegal slice type");
  }
}
