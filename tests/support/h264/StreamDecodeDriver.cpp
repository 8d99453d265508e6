#include "support/h264/StreamDecodeDriver.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "support/TestMedia.h"
#include "support/h264/SliceStreamTestUtil.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPictures.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluPPS.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"

namespace streamtest {

namespace {

// Visible area of a frame store's frame as planar yuv420p.
std::vector<uint8_t> cropped(VDFrameStore* s, const naluSPS& sps) {
  const uint8_t* samples = s->frameSamples();
  std::vector<uint8_t> out;
  if (!samples) return out;
  const int w = s->frameWidth(), h = s->frameHeight();
  int left = 0, right = 0, top = 0, bottom = 0;
  if (sps.frame_cropping_flag) {
    const int unitY = 2 * (2 - int(sps.frame_mbs_only_flag));
    left = 2 * int(sps.frame_crop_left_offset);
    right = 2 * int(sps.frame_crop_right_offset);
    top = unitY * int(sps.frame_crop_top_offset);
    bottom = unitY * int(sps.frame_crop_bottom_offset);
  }
  const int cw = w - left - right, ch = h - top - bottom;
  for (int y = 0; y < ch; ++y) out.insert(out.end(), samples + (top + y) * w + left, samples + (top + y) * w + left + cw);
  for (int c = 0; c < 2; ++c) {
    const uint8_t* plane = samples + w * h + c * (w * h / 4);
    for (int y = 0; y < ch / 2; ++y) {
      const uint8_t* row = plane + (top / 2 + y) * (w / 2) + left / 2;
      out.insert(out.end(), row, row + cw / 2);
    }
  }
  return out;
}

}  // namespace

StreamResult decodeStream(const std::vector<uint8_t>& bytes, bool keepFrames) {
  StreamResult result;
  naluParameterSets store;
  VDPictures dpb;
  VDDecoderH264 decoder;
  VDPicture* picture = nullptr;
  std::shared_ptr<naluSPS> sps;
  auto output = [&](bool all) {
    if (all) dpb.setComplete();
    while (VDFrameStore* s = dpb.getNextOutput()) {
      std::vector<uint8_t> frame = cropped(s, *sps);
      result.frameMd5s.push_back(frame.empty() ? "missing" : testmedia::md5Hex(frame.data(), frame.size()));
      if (keepFrames) result.frames.push_back(std::move(frame));
      dpb.releaseOutput(s);
    }
  };
  auto finish = [&]() {
    if (!picture) return;
    if (!picture->complete) throw VDException("Incomplete picture");
    for (int n = 0; n < picture->PicSizeInMbs; ++n) decoder.decodeMacroblock(picture, &picture->macroblocks[n]);
    for (int n = 0; n < picture->PicSizeInMbs; ++n) decoder.deblockMacroBlock(picture, &picture->macroblocks[n]);
    dpb.releaseReferenceLists(picture);
    dpb.addToOutput(picture);
    picture = nullptr;
    output(false);
  };
  try {
    for (auto& nal : slicetest::splitNals(bytes)) {
      if (nal.empty()) continue;
      const int type = nal[0] & 31;
      std::vector<uint8_t> copy = nal;
      VDPacketNALU packet;
      packet.setData(copy.data(), int(copy.size()), true);
      if (type == 7) {
        store.addSPS(&packet);
      } else if (type == 8) {
        store.addPPS(&packet);
      } else if (type == 1 || type == 5) {
        naluSlice slice(&store, nullptr);
        slice.parse(&packet);
        if (slice.redundant_pic_cnt > 0) continue;
        if (slice.first_mb_in_slice == 0) {
          finish();
          picture = dpb.createPicture();
        }
        if (!picture) throw VDException("slice without picture start");
        sps = slice.spsRef;
        slice.decodeSliceData(picture);
        dpb.setupReferenceLists(picture, &slice);
      }
    }
    finish();
    dpb.finishPictures();
    output(true);
  } catch (const VDException& e) {
    result.error = e.getText();
  }
  return result;
}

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
