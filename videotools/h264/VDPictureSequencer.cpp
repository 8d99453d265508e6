// Slices of NAL units onto pictures, one picture at a time.
#include "videotools/h264/VDPictureSequencer.h"

#include <utility>

#include "videotools/core/VDException.h"
#include "videotools/core/VDLogger.h"
#include "videotools/h264/NalUnitType.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/VDPictures.h"
#include "videotools/h264/naluSlice.h"

// Keeps the picture store by reference, so the store must outlive the sequencer.
VDPictureSequencer::VDPictureSequencer(VDPictures& store, VDLogger* sink, Opener opener, Closer closer)
    : VDLogging(sink), pictures(store), open(std::move(opener)), close(std::move(closer)) {}

// Once the opener has returned null, this and every later unit is refused.
bool VDPictureSequencer::add(VDPacketNALU& unit) {
  if (ended) return false;
  const int type = unit.nal_unit_type;
  if (type == NAL_ACCESS_UNIT_DELIMITER) {
    closePicture();
  } else if (type == NAL_SPS) {
    parameterSets.addSPS(&unit);
  } else if (type == NAL_PPS) {
    parameterSets.addPPS(&unit);
  } else if (isSliceNal(type)) {
    naluSlice slice(&parameterSets, logger);
    slice.parse(&unit);
    // Slices with redundant_pic_cnt above zero are dropped unread; only primary slices reach the
    // picture.
    if (slice.redundant_pic_cnt > 0) return true;
    // A first slice opens a new picture should a delimiter be missing.
    if (picture && slice.first_mb_in_slice == 0) closePicture();
    if (!picture) {
      picture = open();
      if (!picture) {
        ended = true;
        return false;
      }
    }
    // Kept only so lastSPS can report the set of the latest slice.
    sps = slice.spsRef;
    log("Reading Picture %i", picture->pictureNumber);
    if (logger) logger->startTimer(9);
    // The slice's data is parsed into the picture first, because setupReferenceLists reads the
    // VDSliceParams that this parsing appended to picture->slices.
    slice.decodeSliceData(picture);
    if (logger) logger->stopTimer(9);
    pictures.setupReferenceLists(picture, &slice);
    log("Finished Reading Picture %i", picture->pictureNumber);
  }
  return true;
}

void VDPictureSequencer::closePicture() {
  if (!picture) return;
  VDPicture* done = picture;
  // Cleared before the completeness check, so a refused picture is not closed again by a later
  // delimiter or by end.
  picture = nullptr;
  // Missing slices would leave records unparsed.
  if (!done->complete) throw VDException("Incomplete picture");
  close(done);
}

void VDPictureSequencer::end() {
  closePicture();
  pictures.finishPictures();
}
