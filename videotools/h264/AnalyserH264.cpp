// Logs every NAL unit of an H.264 stream, with parameter-set ids and each slice's type and order.
#include "videotools/h264/AnalyserH264.h"

#include <cstdio>

#include "videotools/h264/SliceOrder.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"
#include "videotools/h264/NalUnitType.h"

// The analyser owns the NAL reader made here from the stream and container, and deletes it in its
// destructor; the stream itself is only held.
AnalyserH264::AnalyserH264(VDByteStream* s, VDContainer* container, VDLogger* sink)
    : VDLogging(sink), stream(s), reader(createNALReader(s, container)) {}

AnalyserH264::~AnalyserH264() { delete reader; }

// Reads units until the reader has none left. Parameter sets live in a store local to this call,
// so each run starts with no SPS or PPS, and the slice-order tracker likewise starts afresh.
void AnalyserH264::analyse() {
  // Indexed by slice_type; 5 to 9 are the types of 0 to 4 marked as shared by every slice of the
  // picture.
  static const char* const sliceTypeNames[10] = {"P", "B", "I", "SP", "SI", "P2", "B2", "I2", "SP2", "SI2"};
  log("-----------------\nH264 Packet List\n");
  VDPacketNALU unit;
  naluParameterSets store;
  SliceOrder order(0, logger);
  while (reader->getNextPacket(unit)) {
    int type = unit.nal_unit_type;
    log("NALU %s Length = %u (%u)", naluTypeName(type), static_cast<unsigned>(unit.length),
        static_cast<unsigned>(unit.nal_ref_idc));
    if (type == NAL_PPS) {
      store.addPPS(&unit);
      log("pps --> %i,%i,%i", static_cast<int>(store.currentPPS->entropy_coding_mode_flag),
          static_cast<int>(store.currentPPS->pic_parameter_set_id),
          static_cast<int>(store.currentPPS->seq_parameter_set_id));
    } else if (type == NAL_SPS) {
      store.addSPS(&unit);
      // The order tracker gets each new SPS before any slice that follows it is added.
      order.setSPS(store.currentSPS);
      log("sps --> %i", static_cast<int>(store.currentSPS->seq_parameter_set_id));
    } else if (isSliceNal(type)) {
      // A slice header can only be parsed against a current PPS and SPS, so earlier slices are
      // logged and skipped.
      if (!store.hasCurrentSets()) {
        log("Slice Found before PPS/SPS ignoring");
        continue;
      }
      naluSlice slice(&store, nullptr);
      slice.parse(&unit);
      order.addSlice(&slice);
      // Types beyond the table (not allowed by the standard) are shown as their number.
      char number[16];
      const char* typeName = sliceTypeNames[0];
      if (slice.slice_type < 10) {
        typeName = sliceTypeNames[slice.slice_type];
      } else {
        std::snprintf(number, sizeof number, "%u", slice.slice_type);
        typeName = number;
      }
      // The PPS id is printed only on a picture's first slice (first macroblock 0), keeping the
      // later slice lines short.
      if (slice.first_mb_in_slice == 0) {
        log("  SLICE: first_mb_in_slice = %05i, slice_type = %s:%s, decodeIndex = %i, presIndex = %i, pps = %i",
            static_cast<int>(slice.first_mb_in_slice), naluTypeName(type), typeName, order.decodeIndex,
            order.presentationIndex + order.presentationOffset, static_cast<int>(slice.pic_parameter_set_id));
      } else {
        log("  SLICE: first_mb_in_slice = %05i, slice_type = %s:%s, decodeIndex = %i, presIndex = %i",
            static_cast<int>(slice.first_mb_in_slice), naluTypeName(type), typeName, order.decodeIndex,
            order.presentationIndex + order.presentationOffset);
      }
    }
  }
}
