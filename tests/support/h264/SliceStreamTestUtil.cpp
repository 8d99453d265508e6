// Parses whole Annex B clips slice by slice into pictures, noting where each slice's data ended.
#include "support/h264/SliceStreamTestUtil.h"

#include <memory>

#include "videotools/core/VDException.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluPPS.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"

namespace slicetest {

// Each unit is the bytes between one 00 00 01 start code and the next, so anything before the
// first start code is dropped. If there is no start code at all, the result is empty.
std::vector<std::vector<uint8_t>> splitNals(const std::vector<uint8_t>& d) {
  std::vector<std::vector<uint8_t>> out;
  size_t n = d.size(), i = 0, start = SIZE_MAX;
  // The bound keeps all three bytes of a possible start code inside the data.
  while (i + 2 < n) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && d[end - 1] == 0) end--;
        out.emplace_back(d.begin() + long(start), d.begin() + long(end));
      }
      i += 3;
      start = i;
    } else {
      i++;
    }
  }
  // The last unit runs to the end of the data. The start < n check avoids an empty unit when the
  // data ends exactly on a start code.
  if (start != SIZE_MAX && start < n) {
    size_t end = n;
    while (end > start && d[end - 1] == 0) end--;
    out.emplace_back(d.begin() + long(start), d.begin() + long(end));
  }
  return out;
}

// A slice with first_mb_in_slice 0 starts a new picture and closes the previous one. Parsing stops
// at the first VDException.
ClipResult parseClip(const std::vector<uint8_t>& bytes, const std::function<void(const VDPicture&)>& onPicture) {
  ClipResult result;
  naluParameterSets store;
  std::unique_ptr<VDPicture> picture;
  // Called at each picture start and after the last unit. After an exception it is not reached, so
  // the picture in progress is neither counted nor passed to onPicture.
  auto finish = [&]() {
    if (!picture) return;
    if (!picture->complete) result.incompletePictures++;
    if (onPicture) onPicture(*picture);
    picture.reset();
  };
  try {
    for (auto& nal : splitNals(bytes)) {
      if (nal.empty()) continue;
      // nal_unit_type is the low five bits of the header byte: 7 is SPS, 8 is PPS, 1 and 5 are
      // slices. Every other type is ignored.
      int type = nal[0] & 31;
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
        if (slice.first_mb_in_slice == 0) {
          finish();
          // The new picture's index is the count before the increment, so the first picture is 0.
          picture = std::make_unique<VDPicture>(result.pictures++);
        }
        // A slice with a non-zero first_mb_in_slice before any picture start ends the parse
        // through the catch below.
        if (!picture) throw VDException("slice without picture start");
        slice.decodeSliceData(picture.get());
        result.slices++;
        SliceEnd e;
        e.picture = result.pictures - 1;
        e.firstMb = int(slice.first_mb_in_slice);
        e.cabac = slice.pps->entropy_coding_mode_flag != 0;
        e.endBit = picture->lastSliceEndBit;
        // Skips the one-byte NAL header.
        const unsigned char* rbsp = packet.data + 1;
        int len = packet.length - 1;
        while (len > 0 && rbsp[len - 1] == 0) len--;
        // The stop bit is the lowest set bit of the last non-zero byte, counted MSB-first from the
        // start. Example: len 10 with last byte 0x80 gives 9*8+7-7 = 72; last byte 0x01 gives 79.
        // An all-zero payload gives -1.
        e.stopBit = len > 0 ? (long long)(len - 1) * 8 + 7 - __builtin_ctz(rbsp[len - 1]) : -1;
        result.ends.push_back(e);
      }
    }
    finish();
  } catch (const VDException& e) {
    // Counts and ends gathered before the exception are kept alongside the text.
    result.error = e.getText();
  }
  return result;
}

}  // namespace slicetest
