// Fuzz entry: NAL unit splitting (start codes or, when the first byte is odd, 4-byte length
// prefixes), the parameter sets, the slice headers and the picture order over their units.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzByteStream.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/SliceOrder.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int sizeLength = (data[0] & 1) ? 4 : 0;
  FuzzByteStream stream(data + 1, size - 1);
  try {
    VDFilterNALU reader(&stream, sizeLength);
    naluParameterSets store;
    SliceOrder order(0, nullptr);
    VDPacketNALU unit;
    while (reader.getNextPacket(unit)) {
      try {
        if (unit.nal_unit_type == 7) order.setSPS(store.getSPS(store.addSPS(&unit)));
        if (unit.nal_unit_type == 8) store.addPPS(&unit);
        if (unit.nal_unit_type == 1 || unit.nal_unit_type == 5) {
          naluSlice slice(&store, nullptr);
          slice.parse(&unit);
          order.addSlice(&slice);
          slice.mapUnitToSliceGroupMap();
        }
      } catch (const VDException&) {
        // a bad unit: the next one is read as a stream reader would
      }
    }
  } catch (const VDException&) {
  }
  return 0;
}
