// Reads one 4x4 or 8x8 scaling list in zig-zag order, noting when it selects the default list.
#include "videotools/h264/naluScalingList.h"

#include "videotools/core/VDParser.h"
#include "videotools/h264/ScalingListDefaults.h"

void readScalingList(VDParser& p, uint8_t* list, int size, const uint8_t* rasterOf, bool* useDefault) {
  int lastScale = 8;
  int nextScale = 8;
  bool dflt = false;
  for (int j = 0; j < size; j++) {
    if (nextScale != 0) {
      int64_t delta = p.se();
      // Valid deltas are -128..127; keep the arithmetic defined for any value.
      nextScale = static_cast<int>(((lastScale + delta + 256) % 256 + 256) % 256);
      dflt = (j == 0 && nextScale == 0);
    }
    int weight = (nextScale == 0) ? lastScale : nextScale;
    list[rasterOf ? rasterOf[j] : j] = static_cast<uint8_t>(weight);
    lastScale = weight;
  }
  if (useDefault) *useDefault = dflt;
}

void scaling_list(unsigned char* list, int size, bool* useDefault, VDParser& parser) {
  readScalingList(parser, list, size, size == 16 ? ZigZag4x4Raster : ZigZag8x8Raster, useDefault);
}
