// Writes a container's H.264 stream as start-code units, stopping at a whole picture at the cut-off.
#include "videotools/h264/H264Stream2FileProcessor.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/naluSlice.h"
#include "videotools/h264/NalUnitType.h"

H264Stream2FileProcessor::H264Stream2FileProcessor(VDContainer* c, VDByteStreamOut* out, VDLogger* sink)
    : VDStreamProcessor(sink), container(c), output(out) {
  int ms = extractionCutoffMs.load();
  cutoff = ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

// The reader is deleted first; closeOutput then closes the output only if runPiece has not already
// closed it, since closing clears output.
H264Stream2FileProcessor::~H264Stream2FileProcessor() {
  delete reader;
  try {
    closeOutput();
  } catch (const VDException&) {
    // A destructor cannot report; runPiece closes the output itself on every normal path.
  }
}

void H264Stream2FileProcessor::closeOutput() {
  // Output is cleared before close, so a close that throws is not tried again and handleUnit stops
  // at its null check.
  VDByteStreamOut* out = output;
  output = nullptr;
  if (out) out->close();
}

void H264Stream2FileProcessor::begin() {
  if (output) output->open();
  delete reader;
  // Cleared before the new reader is made, so a throwing createNALReader leaves no pointer to the
  // deleted reader for the destructor.
  reader = nullptr;
  reader = createNALReader(input, container);
}

bool H264Stream2FileProcessor::runPiece() {
  try {
    return handleUnit();
  } catch (const VDException& e) {
    log("Exception Caught in H264 Processor\n  - %s", e.getText());
    try {
      closeOutput();
    } catch (const VDException&) {
      // The first failure is the one reported.
    }
    // A failure before any delimiter was counted is thrown on. After that, the partial output is
    // kept and the failure is only recorded for hasError.
    if (pictures == 0) throw VDException(e.getText());
    error = true;
    std::snprintf(errorText, sizeof errorText, "%s", e.getText());
    return false;
  }
}

bool H264Stream2FileProcessor::handleUnit() {
  if (output == nullptr || reader == nullptr) return false;
  VDPacketNALU unit;
  if (!reader->getNextPacket(unit)) {
    closeOutput();
    return false;
  }
  int type = unit.nal_unit_type;

  if (store.hasCurrentSets()) {
    // Only slices of the first and second counted access units are parsed, to compare their
    // bottom_field_flag; countedAccessUnits advances only while parameter sets are current.
    if (isSliceNal(type) && (countedAccessUnits == 1 || countedAccessUnits == 2)) {
      naluSlice slice(&store, nullptr);
      slice.parse(&unit);
      if (countedAccessUnits == 1) {
        firstFieldFlag = slice.bottom_field_flag;
      } else if (!interlaceChecked) {
        // Decided once, on the first slice of the second picture: fields count twice.
        interlaceChecked = true;
        if (slice.bottom_field_flag == firstFieldFlag) {
          log("Not Interlaced Restricting Frames (%i)", static_cast<int>(pictureLimit));
        } else {
          // Doubled with saturation: a limit of 250 becomes 500, and anything above 0x7FFFFFFF
          // stays at the 32-bit maximum.
          pictureLimit = pictureLimit > 0x7FFFFFFFu ? 0xFFFFFFFFu : pictureLimit * 2;
          log("Interlaced Restricting Frames (%i)", static_cast<int>(pictureLimit));
        }
      }
    }
    if (type == NAL_ACCESS_UNIT_DELIMITER) countedAccessUnits++;
  }
  if (type == NAL_ACCESS_UNIT_DELIMITER) {
    pictures++;
    // At the limit nothing of this delimiter is written, so the output ends with a whole picture.
    if (pictureLimit != 0 && static_cast<uint32_t>(pictures) >= pictureLimit) {
      closeOutput();
      return false;
    }
    if (pictures % 25 == 0) debug("H264 Processor: New Frame %i", pictures);
  }
  if (type == NAL_PPS) store.addPPS(&unit);
  // An SPS is stored and sets the limit only while a cut-off is set and no limit exists yet; later
  // ones leave the limit as it is.
  if (cutoff != 0 && pictureLimit == 0 && type == NAL_SPS) {
    store.addSPS(&unit);
    double fps = store.currentSPS->getFPS();
    if (container) {
      VDVideoDesc desc;
      container->video_getInfo(desc);
      log("FileProcessor:: DurationSeconds = %lf", desc.duration);
      log("FileProcessor:: BitRate = %lf", static_cast<double>(desc.bitRate));
    }
    // Worked: 25 fps and a 10000 ms cut-off give floor(250000) / 1000 = 250 pictures; NaN or
    // negative products become 0, and larger ones are held to 32 bits before the cast.
    double frames = std::floor(fps * cutoff);
    if (!(frames >= 0)) frames = 0;
    if (frames > 4294967295.0) frames = 4294967295.0;
    pictureLimit = static_cast<uint32_t>(frames) / 1000;
    log("Restricting Frames (%i)", static_cast<int>(pictureLimit));
  }

  static const unsigned char startCode[4] = {0, 0, 0, 1};
  output->writeBytes(4, startCode);
  // Escaping adds at most one byte per two input bytes, so length * 3 / 2 plus two bytes holds the
  // result.
  std::vector<unsigned char> escaped(static_cast<size_t>(unit.length) * 3 / 2 + 2);
  int n = insertEmulationPrevention(escaped.data(), unit.data, unit.length, 0);
  output->writeBytes(n, escaped.data());
  return true;
}
