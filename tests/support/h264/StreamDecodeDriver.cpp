// Single-threaded stream decode for the tests, in presentation order.
#include "support/h264/StreamDecodeDriver.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "support/TestMedia.h"
#include "support/h264/H264TestUtil.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPictureSequencer.h"
#include "videotools/h264/VDPictures.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluSPS.h"

namespace streamtest {

namespace {

// Visible area of a frame store's frame as planar yuv420p.
std::vector<uint8_t> cropped(VDFrameStore* s, const naluSPS& sps) {
  // A missing sample buffer returns an empty vector, which decodeStream records as "missing".
  const uint8_t* samples = s->frameSamples();
  std::vector<uint8_t> out;
  if (!samples) return out;
  const int w = s->frameWidth(), h = s->frameHeight();
  int left = 0, right = 0, top = 0, bottom = 0;
  if (sps.frame_cropping_flag) {
    // Horizontal crop offsets are in units of 2 luma samples. Vertical ones are in units of 2 when
    // frame_mbs_only_flag is 1 and 4 otherwise. Example: a 1088-row frame with
    // frame_crop_bottom_offset 4 and frame_mbs_only_flag 1 loses 8 rows, leaving 1080.
    const int unitY = 2 * (2 - int(sps.frame_mbs_only_flag));
    left = 2 * int(sps.frame_crop_left_offset);
    right = 2 * int(sps.frame_crop_right_offset);
    top = unitY * int(sps.frame_crop_top_offset);
    bottom = unitY * int(sps.frame_crop_bottom_offset);
  }
  const int cw = w - left - right, ch = h - top - bottom;
  // Copies cw luma bytes from each visible row of the w-wide plane.
  for (int y = 0; y < ch; ++y) out.insert(out.end(), samples + (top + y) * w + left, samples + (top + y) * w + left + cw);
  for (int c = 0; c < 2; ++c) {
    // The two chroma planes follow the luma plane, each a quarter of its size.
    const uint8_t* plane = samples + w * h + c * (w * h / 4);
    for (int y = 0; y < ch / 2; ++y) {
      // Chroma is half size both ways, so offsets and widths are halved.
      const uint8_t* row = plane + (top / 2 + y) * (w / 2) + left / 2;
      out.insert(out.end(), row, row + cw / 2);
    }
  }
  return out;
}

}  // namespace

StreamResult decodeStream(const std::vector<uint8_t>& bytes, bool keepFrames, const PictureCheck& afterPicture) {
  StreamResult result;
  VDPictures dpb;
  VDDecoderH264 decoder;
  std::shared_ptr<naluSPS> sps;
  // With all set, the buffer is told the stream is over before draining. Otherwise only frames it
  // already releases leave, each hashed and handed back.
  auto output = [&](bool all) {
    if (all) dpb.setComplete();
    while (VDFrameStore* s = dpb.getNextOutput()) {
      // Crops with the latest SPS the sequencer reported.
      std::vector<uint8_t> frame = cropped(s, *sps);
      result.frameMd5s.push_back(frame.empty() ? "missing" : testmedia::md5Hex(frame.data(), frame.size()));
      if (keepFrames) result.frames.push_back(std::move(frame));
      dpb.releaseOutput(s);
    }
  };
  VDPictureSequencer sequencer(
      dpb, nullptr, [&] { return dpb.createPicture(); },
      [&](VDPicture* picture) {
        // All macroblocks are reconstructed before any is deblocked, so each filtered edge sees
        // its reconstructed neighbours.
        for (int n = 0; n < picture->PicSizeInMbs; ++n) decoder.decodeMacroblock(picture, &picture->macroblocks[n]);
        for (int n = 0; n < picture->PicSizeInMbs; ++n) decoder.deblockMacroBlock(picture, &picture->macroblocks[n]);
        dpb.releaseReferenceLists(picture);
        dpb.addToOutput(picture);
        // The check runs before output(false), so it sees the picture before any frame leaves the
        // buffer.
        if (afterPicture) afterPicture(*picture, dpb);
        output(false);
      });
  try {
    h264test::MemoryByteStream stream(bytes);
    std::unique_ptr<VDFilterNALU> reader(createNALReader(&stream, nullptr));
    VDPacketNALU unit;
    while (reader->getNextPacket(unit)) {
      sequencer.add(unit);
      // Only a non-null SPS replaces the kept one.
      if (sequencer.lastSPS()) sps = sequencer.lastSPS();
    }
    // end() lets the sequencer finish the last picture; output(true) then flushes every remaining
    // frame.
    sequencer.end();
    output(true);
  } catch (const VDException& e) {
    // Hashes of frames output before the exception stay in the result.
    result.error = e.getText();
  }
  return result;
}

// Blank lines, lines starting with '#', and lines without a comma are skipped. The hash is the
// text after the last comma, with leading spaces and trailing spaces or CR removed.
std::vector<std::string> readFrameMd5(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string h = line.substr(comma + 1);
    while (!h.empty() && (h.front() == ' ')) h.erase(h.begin());
    while (!h.empty() && (h.back() == ' ' || h.back() == '\r')) h.pop_back();
    out.push_back(h);
  }
  return out;
}

}  // namespace streamtest
