// A parsed picture decoded: each macroblock predicted and its residual added, then the whole deblocked.
#include "videotools/h264/VDDecoderH264.h"

#include "videotools/core/VDException.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/SliceType.h"

VDDecoderH264::VDDecoderH264(VDLogger* sink) : VDDecoder(sink) {
  predLuma.setup(16);
  predCb.setup(8);
  predCr.setup(8);
}

namespace {
constexpr int kPictureAhead = 4;

inline void prefetchLevels(const VDMacroBlock* mb) {
  if (!mb->codedBlocks && mb->sampleSource != 2) return;
  const char* levels = reinterpret_cast<const char*>(mb->codedLevels);
  const int bytes = mb->codedLevelCount() * int(sizeof(int16_t));
  for (int k = 0; k < bytes; k += 64) __builtin_prefetch(levels + k);
}
}  // namespace

void VDDecoderH264::decodePicture(VDPicture* picture) {
  if (!picture || !picture->complete || !picture->macroblocks)
    throw VDException("decodePicture needs a completely parsed picture");
  currentPicture = picture;
  if (logger) logger->startTimer(10);
  for (int n = 0; n < picture->PicSizeInMbs; ++n) {
    VDMacroBlock* mb = &picture->macroblocks[n];
    // The whole picture was parsed before: its records and levels come from memory, so they
    // are asked for several macroblocks ahead.
    if (n + kPictureAhead < picture->PicSizeInMbs) {
      const VDMacroBlock* ahead = mb + kPictureAhead;
      __builtin_prefetch(ahead);
      __builtin_prefetch(&ahead->codedBlocks);
      prefetchLevels(mb + kPictureAhead - 1);
    }
    // The sample rows it writes are not cached either: a line holds four macroblocks' luma
    // rows and eight's chroma rows, asked for when the first of them is four ahead.
    const int mbX = n % picture->PicWidthInMbs + kPictureAhead;
    if ((mbX & 3) == 0 && mbX < picture->PicWidthInMbs) {
      const int mbY = n / picture->PicWidthInMbs;
      uint8_t* luma = picture->samples + size_t(mbY) * 16 * picture->width + mbX * 16;
      for (int y = 0; y < 16; ++y) __builtin_prefetch(luma + y * picture->width, 1);
      if ((mbX & 7) == 0) {
        const int cStride = picture->width / 2;
        const size_t cAt = size_t(mbY) * 8 * cStride + mbX * 8;
        for (int y = 0; y < 8; ++y) {
          __builtin_prefetch(picture->samples + picture->lumaSize + cAt + y * cStride, 1);
          __builtin_prefetch(picture->samples + picture->crOffset + cAt + y * cStride, 1);
        }
      }
    }
    // No reference pictures exist on this path.
    if (mb->predClass == MB_CLASS_INTER || mb->predClass == MB_CLASS_SKIPPED)
      throw VDException("decodePicture needs an intra picture");
    currentMacroblock = mb;
    decodeMacroblock(picture, mb);
  }
  if (logger) logger->stopTimer(10);
  if (skipDeblocking) return;
  if (logger) logger->startTimer(8);
  for (int n = 0; n < picture->PicSizeInMbs; ++n) deblockMacroBlock(picture, &picture->macroblocks[n]);
  if (logger) logger->stopTimer(8);
}

namespace {

// Parsing finished a picture's records long before it is decoded, so they are out of the cache:
// ask for the motion of a macroblock a few ahead, and for the levels the next one coded.
constexpr int kAhead = 2;
inline void prefetchRecords(const VDPicture* picture, const VDMacroBlock* mb) {
  const int next = mb->mbAddr + 1;
  if (next >= picture->PicSizeInMbs) return;
  prefetchLevels(mb + 1);
  if (next + kAhead - 1 >= picture->PicSizeInMbs) return;
  const VDMacroBlock* ahead = mb + kAhead;
  __builtin_prefetch(ahead);
  if (!sliceTypeIsI(mb->slice_type)) {
    const char* motion = reinterpret_cast<const char*>(ahead->partition);
    for (int k = 0; k < int(VDMacroBlock::kInterEntries * sizeof(int16_t)); k += 64) __builtin_prefetch(motion + k);
  }
  __builtin_prefetch(&ahead->codedBlocks);
  __builtin_prefetch(&ahead->sliceNum);
}

}  // namespace

void VDDecoderH264::decodeMacroblock(VDPicture* picture, VDMacroBlock* mb) {
  prefetchRecords(picture, mb);
  const bool iSlice = sliceTypeIsI(mb->slice_type);
  if (mb->predClass == MB_CLASS_IPCM && iSlice) throw VDException("PCM not implemented yet");
  if (mb->predClass != MB_CLASS_INTRA && mb->predClass != MB_CLASS_INTER && mb->predClass != MB_CLASS_SKIPPED)
    throw VDException("unknown prediction not implemented yet");
  // Inter prediction fills the three blocks for the whole macroblock.
  if (mb->predClass != MB_CLASS_INTRA) {
    // Records are reused from picture to picture: the same address may be another macroblock.
    spatial.mb = nullptr;
    decodeInterMacroblock(picture, mb);
    return;
  }

  // Motion vector prediction of the inter macroblocks after it sees one using no list.
  if (!iSlice) motionCache.intra(picture->PicWidthInMbs, mb->mbAddr % picture->PicWidthInMbs,
                                 mb->mbAddr / picture->PicWidthInMbs);
  decodeIntraMacroblock(picture, mb);
}
