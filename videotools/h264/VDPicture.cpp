#include "videotools/h264/VDPicture.h"

#include <cstring>

#include "videotools/core/VDException.h"
#include "videotools/h264/EntropyDecoder.h"

VDPicture::VDPicture(int number) : pictureNumber(number) {}

VDPicture::VDPicture(int w, int h, unsigned char* yuv) {
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) throw VDException("Illegal picture size");
  width = w;
  height = h;
  PicWidthInMbs = w / 16;
  PicHeightInMbs = h / 16;
  lumaSize = w * h;
  crOffset = lumaSize + lumaSize / 4;
  capacitySamples = lumaSize * 3 / 2;
  samples = new unsigned char[capacitySamples];
  std::memcpy(samples, yuv, capacitySamples);
}

VDPicture::~VDPicture() {
  delete entropyDecoder;
  delete[] macroblocks;
  delete[] samples;
}

void VDPicture::reset(int number) {
  pictureNumber = number;
  picNum = 0;
  currentMacroblock = -1;
  complete = 0;
  currentSliceStart = 0;
  delete entropyDecoder;
  entropyDecoder = nullptr;
  slices.clear();
}

void VDPicture::setup(int widthInMbs, int heightInMbs, int pictureStructure) {
  // 1 << 20 macroblocks is far beyond every level's limit.
  if (widthInMbs <= 0 || heightInMbs <= 0 || widthInMbs > 1024 || heightInMbs > 1024 ||
      widthInMbs * heightInMbs > (1 << 20))
    throw VDException("Illegal picture size");
  PicWidthInMbs = widthInMbs;
  PicHeightInMbs = heightInMbs;
  PicSizeInMbs = widthInMbs * heightInMbs;
  width = widthInMbs * 16;
  height = heightInMbs * 16;
  lumaSize = width * height;
  crOffset = lumaSize * 5 / 4;
  structure = pictureStructure;
  if (PicSizeInMbs > capacityMbs) {
    delete[] macroblocks;
    macroblocks = nullptr;
    macroblocks = new VDMacroBlock[PicSizeInMbs];
    capacityMbs = PicSizeInMbs;
  }
  int sampleBytes = lumaSize * 3 / 2;
  if (sampleBytes > capacitySamples) {
    delete[] samples;
    samples = nullptr;
    samples = new unsigned char[sampleBytes];
    capacitySamples = sampleBytes;
  }
  std::memset(samples, 0, sampleBytes);
  for (int i = 0; i < PicSizeInMbs; i++) {
    VDMacroBlock& mb = macroblocks[i];
    mb.init();
    mb.picture = this;
    mb.mbAddr = i;
    mb.field = structure != 0;
    mb.setNeighbours(PicWidthInMbs);
  }
}

void VDPicture::startSlice(int first) {
  for (int n = first; n < PicSizeInMbs; n++) {
    VDMacroBlock& mb = macroblocks[n];
    if (mb.mbAddrA < first) mb.mbAddrA = -1;
    if (mb.mbAddrB < first) mb.mbAddrB = -1;
    if (mb.mbAddrC < first) mb.mbAddrC = -1;
    if (mb.mbAddrD < first) mb.mbAddrD = -1;
    // Only the neighbours of the slice's first row and the row below can lie before it.
    if (n > first + 2 * PicWidthInMbs) break;
  }
}

void VDPicture::getLuma4x4TopLeftPos(int n, int* x, int* y) {
  VDMacroBlock::getLuma4x4Pos(n, x, y);
  *x *= 4;
  *y *= 4;
}

namespace {
const unsigned char kScan4x4[16] = {0, 1, 5, 6, 2, 4, 7, 12, 3, 8, 11, 13, 9, 10, 14, 15};
// For each raster position its index in the 8x8 frame zig-zag scan.
const unsigned char kScan8x8[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
}  // namespace

void memcpyPPS(unsigned char* dst, unsigned char* src, int length) {
  const unsigned char* scan;
  if (length == 16) scan = kScan4x4;
  else if (length == 64) scan = kScan8x8;
  else throw VDException("Illegal Value in memcpyPPS");
  for (int k = 0; k < length; k++) dst[scan[k]] = src[k];
}
