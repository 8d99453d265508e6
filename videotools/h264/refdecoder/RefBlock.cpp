// A bounded block of 1-, 2- or 4-byte samples handed to the reference comparison, with checked access.
#include "videotools/h264/refdecoder/RefBlock.h"

#include <cstring>
#include <memory>

#include "videotools/core/VDException.h"

void RefBlock::init(int t, int mb, int w, int h, int size) {
  // The byte count treats a sample size of 0 as 1, so such a block still gets width x height
  // zeroed bytes. A 16 x 16 block of 2-byte samples takes 512 bytes.
  const long long bytes = static_cast<long long>(w) * h * (size > 0 ? size : 1);
  // Two checks apply: the sample count must not exceed kMaxSamples, and the bytes must not exceed
  // four per sample of that limit. A full 65536-sample plane with 5-byte samples needs 327680
  // bytes and fails the second check.
  if (w < 0 || h < 0 || size < 0 || static_cast<long long>(w) * h > kMaxSamples || bytes > 4LL * kMaxSamples)
    throw VDException("RefBlock size out of range");
  type = t;
  macroblock = mb;
  width = w;
  height = h;
  sampleSize = size;
  data.assign(static_cast<size_t>(bytes), 0);
}

void RefBlock::freeData() {
  data.clear();
  data.shrink_to_fit();
}

uint8_t* RefBlock::at(int x, int y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
  // Storage is row-major. In a 16-wide block of 2-byte samples, x=3, y=2 starts at byte (2*16+3)*2
  // = 70.
  const size_t offset = (static_cast<size_t>(y) * width + x) * sampleSize;
  if (offset + sampleSize > data.size()) return nullptr;
  return data.data() + offset;
}

void RefBlock::setSample(int x, int y, unsigned value) {
  if (sampleSize != 1 && sampleSize != 2 && sampleSize != 4) return;
  uint8_t* p = at(x, y);
  if (p == nullptr) return;
  if (sampleSize == 1) {
    *p = static_cast<uint8_t>(value);
  } else if (sampleSize == 2) {
    // Only the low 16 bits of the value are kept. Wider samples are copied in the host's byte
    // order.
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
  } else {
    std::memcpy(p, &value, 4);
  }
}

unsigned RefBlock::getSample(int x, int y) const {
  if (sampleSize != 1 && sampleSize != 2 && sampleSize != 4) return 0;
  const uint8_t* p = const_cast<RefBlock*>(this)->at(x, y);
  if (p == nullptr) return 0;
  if (sampleSize == 1) return *p;
  if (sampleSize == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

RefBlock* newRefBlock(int type, int macroblock, int width, int height, int sampleSize) {
  auto block = std::make_unique<RefBlock>();
  block->init(type, macroblock, width, height, sampleSize);
  // The unique_ptr frees the block if init throws. On success the caller owns the returned block.
  return block.release();
}
