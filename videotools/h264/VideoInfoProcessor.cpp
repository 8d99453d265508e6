// Fills a video description from the first sequence parameter set of an H.264 stream.
#include "videotools/h264/VideoInfoProcessor.h"

#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/NalUnitType.h"

VideoInfoProcessor::VideoInfoProcessor(VDContainer* c, VDVideoDesc* desc, VDLogger* sink)
    : VDStreamProcessor(sink), container(c), description(desc) {}

VideoInfoProcessor::~VideoInfoProcessor() { delete reader; }

// Deletes any reader left by an earlier run before making a new one. The text lengths 9 and 6 are
// each string's characters plus its terminating null.
void VideoInfoProcessor::begin() {
  delete reader;
  reader = nullptr;
  reader = createNALReader(input, container);
  if (description) {
    description->codecId = VDCodecH264;
    copyDescText(description->codecName, VDCodecDesc::kTextSize, "H264-AVC", 9);
    copyDescText(description->typeText, VDCodecDesc::kTextSize, "Video", 6);
  }
  spsFound = false;
}

// Returns false to stop in three cases: there is no reader, no unit is left, or a delimiter or SEI
// unit follows a slice once an SPS was seen. sliceSeen starts true and begin does not reset it. So
// for AUD, SPS, PPS, slice, AUD, the first delimiter only clears the flag and the second one ends
// the run.
bool VideoInfoProcessor::runPiece() {
  if (reader == nullptr) return false;
  VDPacketNALU unit;
  if (!reader->getNextPacket(unit)) return false;
  int type = unit.nal_unit_type;
  bool done = false;
  if ((type == NAL_ACCESS_UNIT_DELIMITER || type == NAL_SEI) && sliceSeen) {
    sliceSeen = false;
    done = spsFound;
  }
  if (type == NAL_SPS) {
    sps.parse(&unit);
    // With packet null, a later naluSPS::setAspectRatio on this copy returns without doing
    // anything.
    sps.packet = nullptr;  // the unit is gone after this call
    if (description) {
      description->width = static_cast<int32_t>(sps.getWidth());
      description->height = static_cast<int32_t>(sps.getHeight());
      unsigned sarW = 0, sarH = 0;
      sps.getSAR(&sarW, &sarH);
      description->aspectRatioWidth = static_cast<int32_t>(sarW);
      description->aspectRatioHeight = static_cast<int32_t>(sarH);
      description->fps = sps.getFPS();
      description->interlaced = sps.isInterlaced();
      // This is the remapped value from getAspectRatioIdc, not the raw field; the logs below show
      // both.
      description->aspectRatioIdc = static_cast<uint8_t>(sps.getAspectRatioIdc());
    }
    log("SPS --> FPS reported as %lf", sps.getFPS());
    log("SPS --> Interlaced Reported as %s", sps.isInterlaced() ? "true" : "false");
    spsFound = true;
    log("VideoInfo - aspect_ratio_idc = %i", sps.getAspectRatioIdc());
    log("VideoInfo - aspect_ratio_idc should be one for 1920x1080 video");
    log("VideoInfo - sps.aspect_ratio_idc = %i", static_cast<int>(sps.aspect_ratio_idc));
    log("VideoInfo - sps.sar_width, sps.sar_height = %i:%i", static_cast<int>(sps.sar_width),
        static_cast<int>(sps.sar_height));
    log("VideoInfo - sps.pic_width_in_mbs_minus1 = %i, sps.pic_height_in_map_units_minus1 = %i",
        static_cast<int>(sps.pic_width_in_mbs_minus1), static_cast<int>(sps.pic_height_in_map_units_minus1));
    log("Video Info Processor: Found SPS Packet");
  }
  // A slice data partition A also counts as a slice, so partitioned streams end their access unit
  // too.
  if (isSliceNal(type) || type == NAL_SLICE_PARTITION_A) sliceSeen = true;
  return !done;
}
