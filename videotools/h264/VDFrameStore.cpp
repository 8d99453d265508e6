// A frame store's size, first picture order count and frame samples, weaving a field pair once when asked.
#include "videotools/h264/VDFrameStore.h"

#include <algorithm>
#include <cstring>

#include "videotools/h264/VDPicture.h"

int VDFrameStore::frameWidth() const {
  if (frame) return frame->width;
  const VDPicture* f = field[0] ? field[0] : field[1];
  return f ? f->width : 0;
}

int VDFrameStore::frameHeight() const {
  if (frame) return frame->height;
  const VDPicture* f = field[0] ? field[0] : field[1];
  return f ? 2 * f->height : 0;
}

int VDFrameStore::poc0() const {
  if (hasField[0] && hasField[1]) return std::min(poc[0], poc[1]);
  return hasField[0] ? poc[0] : poc[1];
}

const uint8_t* VDFrameStore::frameSamples() {
  if (frame) return frame->samples;
  std::lock_guard<std::mutex> lock(wovenLock);
  if (wovenReady) return woven.data();
  if (!field[0] || !field[1]) return nullptr;
  const int w = field[0]->width, h = field[0]->height;
  woven.resize(size_t(w) * h * 2 * 3 / 2);
  uint8_t* dst = woven.data();
  // Luma then the two chroma planes; the top field gives the even lines.
  const int planeW[3] = {w, w / 2, w / 2}, planeH[3] = {h, h / 2, h / 2};
  size_t srcOff = 0, dstOff = 0;
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < planeH[c]; ++y)
      for (int parity = 0; parity < 2; ++parity)
        std::memcpy(dst + dstOff + size_t(2 * y + parity) * planeW[c],
                    field[parity]->samples + srcOff + size_t(y) * planeW[c], planeW[c]);
    srcOff += size_t(planeW[c]) * planeH[c];
    dstOff += size_t(planeW[c]) * planeH[c] * 2;
  }
  wovenReady = true;
  return woven.data();
}
