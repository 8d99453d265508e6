// Decides whether an mb_type prefix is the intra escape that takes an I-type suffix.
#include "videotools/h264/VDBinMBTypePair.h"

#include "videotools/h264/VDBinMBType.h"

bool VDBinMBTypePair::useSuffix() {
  int sliceType = static_cast<VDBinMBType*>(prefix)->sliceType;
  switch (sliceType) {
    case 1: case 6:
      suffixUsed = prefix->value == 23;
      break;
    case 0: case 3: case 5: case 8:
      suffixUsed = prefix->value == 5;
      break;
    case 2: case 7:
      suffixUsed = false;
      break;
    case 4: case 9:
      suffixUsed = prefix->value == 1;
      break;
    default:
      break;
  }
  return suffixUsed && suffix != nullptr;
}
