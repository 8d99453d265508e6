// The decoder's picture: buffer set-up and reuse, slice geometry, sample access and the cropped copy-out.
#include "videotools/h264/VDPicture.h"

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/CabacDecoder.h"
#include "videotools/h264/CavlcDecoder.h"
#include "videotools/h264/PictureMemory.h"
#include "videotools/h264/ScalingListDefaults.h"
#include "videotools/h264/naluPPS.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluSlice.h"

namespace {

// releaseRecords returns the records to picturememory without running destructors, and reused
// blocks are handed out without construction, so VDMacroBlock must not need a destructor.
static_assert(std::is_trivially_destructible_v<VDMacroBlock>, "records are released without destructors");

using picturememory::Kind;

// *capacity: the bytes granted.
unsigned char* newSamples(int bytes, int* capacity) {
  // The fresh flag is not used here, because every sample is rewritten before it is read.
  bool fresh;
  size_t granted = 0;
  // granted can exceed the request; keeping it as the capacity lets later pictures up to that size
  // reuse the buffer.
  auto* p = static_cast<unsigned char*>(picturememory::allocate(size_t(bytes), Kind::samples, &fresh, &granted));
  if (!p) throw std::bad_alloc();
  *capacity = int(granted);
  return p;
}

// *fresh: zeroed new records, else records a released picture left (as a pooled picture's).
// *capacity: the records the buffer holds, every one of them constructed.
VDMacroBlock* newRecords(int count, bool* fresh, int* capacity) {
  size_t granted = 0;
  auto* p = static_cast<VDMacroBlock*>(
      picturememory::allocate(size_t(count) * sizeof(VDMacroBlock), Kind::records, fresh, &granted));
  if (!p) throw std::bad_alloc();
  *capacity = int(granted / sizeof(VDMacroBlock));
  // Every record in the granted block is constructed, not just count of them, so capacity counts
  // only constructed records; a reused block already holds constructed records.
  if (*fresh) std::uninitialized_default_construct_n(p, *capacity);
  return p;
}

// The size given back to release must match the granted size, so it is derived from the capacity
// and not from the picture size.
size_t recordBytes(int capacity) { return size_t(capacity) * sizeof(VDMacroBlock); }

// The level pool of capacity records: each macroblock's levels start 16-byte aligned, and a
// slot's zeroing may run a few levels past its end. Ahead of the first level a few more, as
// AC transforms read the entry before their 15 levels.
constexpr size_t kLevelsAhead = 8;
// Per record kMaxLevels plus 8 slack entries for zeroing past a slot, then kLevelsAhead entries
// before the first level and 16 more for alignment, all counted in int16_t.
size_t levelBytes(int capacity) {
  return (size_t(capacity) * (VDMacroBlock::kMaxLevels + 8) + kLevelsAhead + 16) * sizeof(int16_t);
}

}  // namespace

VDPicture::VDPicture(int number) : pictureNumber(number) {}

// Width and height must be even so the chroma planes halve exactly. For 1920x1080, lumaSize is
// 2073600, Cb starts there, Cr starts at 2592000, and 3110400 bytes are copied; the macroblock
// counts round down to 120x67.
VDPicture::VDPicture(int w, int h, unsigned char* yuv) {
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) throw VDException("Illegal picture size");
  width = w;
  height = h;
  PicWidthInMbs = w / 16;
  PicHeightInMbs = h / 16;
  lumaSize = w * h;
  crOffset = lumaSize + lumaSize / 4;
  samples = newSamples(lumaSize * 3 / 2, &capacitySamples);
  std::memcpy(samples, yuv, size_t(lumaSize) * 3 / 2);
}

// The entropy decoder is deleted, and records, levels and samples go back to the pool with their
// granted sizes.
VDPicture::~VDPicture() {
  delete entropyDecoder;
  releaseRecords();
  picturememory::release(samples, size_t(capacitySamples), Kind::samples);
}

void VDPicture::releaseRecords() {
  picturememory::release(macroblocks, recordBytes(capacityMbs), Kind::records);
  macroblocks = nullptr;
  // levelPool points kLevelsAhead entries into its block, so it steps back to release the block at
  // the address that was allocated.
  if (levelPool) picturememory::release(levelPool - kLevelsAhead, levelPoolBytes, Kind::levels);
  levelPool = nullptr;
  levelPoolBytes = 0;
  capacityMbs = 0;
}

void VDPicture::keepColocatedMotion() {
  // Only field pictures keep co-located motion; for frames the vector is emptied.
  if (structure == 0 || !macroblocks) {
    colocated.clear();
    return;
  }
  // Each macroblock gets 16 entries, one per 4x4 block; intra macroblocks and blocks that are not
  // visited keep refIdx -1.
  colocated.assign(size_t(PicSizeInMbs) * 16, ColocatedMotion{{0, 0}, -1, 0});
  // With direct_8x8_inference only the corner blocks are ever co-located.
  const int step = direct_8x8_inference_flag ? 5 : 1;
  for (int n = 0; n < PicSizeInMbs; ++n) {
    const VDMacroBlock& mb = macroblocks[n];
    if (VDMacroBlock::intraClass(mb.predClass)) continue;
    for (int blk = 0; blk < 16; blk += step) {
      ColocatedMotion* out = &colocated[size_t(n) * 16 + size_t(blk)];
      int x, y, p, s;
      getLuma4x4TopLeftPos(blk, &x, &y);
      // The partition p and sub-partition s that cover the block's top-left luma sample.
      mb.getPartitionIndices(x, y, &p, &s);
      // The first list the partition used.
      for (int list = 0; list < 2; ++list) {
        // List 0 is taken whenever the partition uses it, and list 1 only otherwise.
        if (!mb.predFlag(list, p)) continue;
        const int16_t* mv = mb.mv(list, p, s);
        *out = ColocatedMotion{{mv[0], mv[1]}, mb.refIdx(list, p), mb.refPicId(list, p)};
        break;
      }
    }
  }
}

// Clears per-picture decoding state but keeps the buffers and geometry, so the picture can be set
// up again without a new allocation.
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

// Prepares every record at once with neighbours limited only by the picture edges. For example,
// with a width of 3, record 4 (x 1, y 1) gets A 3, B 1, C 2 and D 0, and -1 marks a neighbour
// outside the picture.
void VDPicture::setup(int widthInMbs, int heightInMbs, int pictureStructure) {
  const bool fresh = setGeometry(widthInMbs, heightInMbs, pictureStructure);
  const uint8_t isField = structure != 0;
  for (int i = 0, y = 0; y < PicHeightInMbs; y++) {
    for (int x = 0; x < PicWidthInMbs; x++, i++) {
      VDMacroBlock& mb = macroblocks[i];
      mb.init();
      // Reused records are cleared by parsing, macroblock by macroblock.
      if (fresh) mb.clearParsed();
      mb.picture = this;
      mb.mbAddr = i;
      mb.field = isField;
      // As setNeighbours gives, without its divisions.
      const int above = y > 0 ? i - PicWidthInMbs : -1;
      mb.mbAddrA = x > 0 ? i - 1 : -1;
      mb.mbAddrB = above;
      mb.mbAddrC = y > 0 && x + 1 < PicWidthInMbs ? above + 1 : -1;
      mb.mbAddrD = y > 0 && x > 0 ? above - 1 : -1;
    }
  }
}

// Unlike setup, records are left untouched here; prepareRecord initialises each one when it is
// parsed.
void VDPicture::setupForParsing(int widthInMbs, int heightInMbs, int pictureStructure) {
  // Fresh records were constructed when allocated; parsing clears what it writes.
  setGeometry(widthInMbs, heightInMbs, pictureStructure);
}

// Initialises record n just before it is parsed. Any neighbour below currentSliceStart becomes -1.
// For example, with a width of 10 and a slice starting at 15, record 23 keeps A 22 but gets B
// (13), C (14) and D (12) set to -1.
VDMacroBlock* VDPicture::prepareRecord(int n, int sliceType) {
  // Records come back from pictures the other stages have just let go, so their lines sit in
  // another core's cache or nowhere: asked for, to be written, a few macroblocks ahead.
  constexpr int kRecordsAhead = 4;
  // Prefetching stops inside the picture; each 64-byte line of record n + 4 is requested for
  // writing.
  if (n + kRecordsAhead < PicSizeInMbs) {
    const char* ahead = reinterpret_cast<const char*>(&macroblocks[n + kRecordsAhead]);
    for (size_t k = 0; k < sizeof(VDMacroBlock); k += 64) __builtin_prefetch(ahead + k, 1);
  }
  VDMacroBlock& mb = macroblocks[n];
  mb.init();
  mb.picture = this;
  mb.mbAddr = n;
  mb.field = structure != 0;
  mb.slice_type = sliceType;
  const int x = n % PicWidthInMbs;
  const int above = n >= PicWidthInMbs ? n - PicWidthInMbs : -1;
  auto inSlice = [this](int addr) { return addr >= currentSliceStart ? addr : -1; };
  mb.mbAddrA = x > 0 ? inSlice(n - 1) : -1;
  mb.mbAddrB = above >= 0 ? inSlice(above) : -1;
  mb.mbAddrC = above >= 0 && x + 1 < PicWidthInMbs ? inSlice(above + 1) : -1;
  mb.mbAddrD = above >= 0 && x > 0 ? inSlice(above - 1) : -1;
  return &mb;
}

// Checks the size and derives all dimensions from it. Records, levels and samples grow only when
// the picture needs more than their capacity. The result is true only when the records came back
// fresh (zeroed) from a new allocation.
bool VDPicture::setGeometry(int widthInMbs, int heightInMbs, int pictureStructure) {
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
  bool fresh = false;
  // The records and the level pool are replaced together because the level pool's size follows
  // capacityMbs.
  if (PicSizeInMbs > capacityMbs) {
    releaseRecords();
    macroblocks = newRecords(PicSizeInMbs, &fresh, &capacityMbs);
    // Untouched until levels are kept: a picture holds pages for what it codes only.
    bool freshLevels;
    auto* pool = static_cast<int16_t*>(
        picturememory::allocate(levelBytes(capacityMbs), Kind::levels, &freshLevels, &levelPoolBytes));
    if (!pool) {
      // On failure the records are also released and capacityMbs drops to 0, so the next call
      // allocates again.
      releaseRecords();
      throw std::bad_alloc();
    }
    levelPool = pool + kLevelsAhead;
  }
  // Level bookkeeping restarts for each picture; levelPrefetchEnd counts int16_t entries after the
  // leading slack.
  levelCursor = 0;
  levelClean = 0;
  levelPrefetched = 0;
  levelPrefetchEnd = levelPool ? levelPoolBytes / sizeof(int16_t) - kLevelsAhead : 0;
  // For example, 120x68 macroblocks give 1920x1088, a lumaSize of 2088960 and 3133440 sample
  // bytes.
  int sampleBytes = lumaSize * 3 / 2;
  if (sampleBytes > capacitySamples) {
    picturememory::release(samples, size_t(capacitySamples), Kind::samples);
    // Pointer and capacity are cleared before the new request, so a throwing newSamples leaves no
    // pointer to a released buffer.
    samples = nullptr;
    capacitySamples = 0;
    samples = newSamples(sampleBytes, &capacitySamples);
  }
  // A reused sample buffer keeps its old samples: a picture is only decoded once all its
  // macroblocks are parsed, and reconstruction writes every sample.
  return fresh;
}

// Clears neighbours that lie before first, for records from first onward; the break test runs
// after each update, so records up to first + 2 * PicWidthInMbs + 1 are visited.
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

// Loads a caller's frame, growing the sample buffer only when it is too small; the records are
// left as they are.
void VDPicture::setFrame(int w, int h, const unsigned char* yuv) {
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) throw VDException("Illegal picture size");
  width = w;
  height = h;
  PicWidthInMbs = w / 16;
  PicHeightInMbs = h / 16;
  PicSizeInMbs = 0;  // samples only
  structure = 0;
  lumaSize = w * h;
  crOffset = lumaSize + lumaSize / 4;
  const int bytes = lumaSize * 3 / 2;
  if (bytes > capacitySamples) {
    picturememory::release(samples, size_t(capacitySamples), Kind::samples);
    samples = nullptr;
    capacitySamples = 0;
    samples = newSamples(bytes, &capacitySamples);
  }
  std::memcpy(samples, yuv, size_t(bytes));
}

int VDPicture::visibleWidth() const { return width - cropLeft - cropRight; }

// A field picture holds one field of height lines, while cropping counts frame lines. For example,
// a field height of 544 and cropBottom 8 give 1080.
int VDPicture::visibleHeight() const { return (structure ? 2 * height : height) - cropTop - cropBottom; }

void VDPicture::copyVisible(std::vector<unsigned char>& out) const {
  out.clear();
  // Fields and pictures without samples yield an empty vector.
  if (!samples || structure != 0) return;
  const int w = visibleWidth(), h = visibleHeight();
  out.reserve(size_t(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = samples + size_t(cropTop + y) * width + cropLeft;
    out.insert(out.end(), row, row + w);
  }
  for (int c = 0; c < 2; ++c) {
    // Cb starts at lumaSize and Cr at crOffset.
    const unsigned char* plane = samples + (c ? crOffset : lumaSize);
    for (int y = 0; y < h / 2; ++y) {
      const unsigned char* row = plane + size_t(cropTop / 2 + y) * (width / 2) + cropLeft / 2;
      out.insert(out.end(), row, row + w / 2);
    }
  }
}

// Fills the member sample and returns it, so each call overwrites the previous result; chroma is
// read at (x / 2, y / 2).
VDSample& VDPicture::getSample(unsigned int x, unsigned int y) {
  if (!samples || x >= unsigned(width) || y >= unsigned(height)) throw VDException("Sample position outside the picture");
  sample.Y = samples[size_t(y) * width + x];
  size_t c = size_t(y / 2) * (width / 2) + x / 2;
  sample.Cb = samples[lumaSize + c];
  sample.Cr = samples[crOffset + c];
  return sample;
}

// Writing single samples always throws.
void VDPicture::setSample(unsigned int, unsigned int, VDSample&) { throw VDException("SetSample not implemented"); }

// Turns a 4x4 block index into its top-left luma sample within the macroblock by scaling the block
// coordinates by 4.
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

// Scatters element k of src to dst[scan[k]]; only lengths 16 and 64 are accepted, and anything
// else throws.
void memcpyPPS(unsigned char* dst, unsigned char* src, int length) {
  const unsigned char* scan;
  if (length == 16) scan = kScan4x4;
  else if (length == 64) scan = kScan8x8;
  else throw VDException("Illegal Value in memcpyPPS");
  for (int k = 0; k < length; k++) dst[scan[k]] = src[k];
}

namespace {

EntropyDecoder* createEntropyDecoder(naluSlice* s, VDPicture* picture) {
  // CABAC when the PPS sets entropy_coding_mode_flag, CAVLC otherwise.
  if (s->pps->entropy_coding_mode_flag) return new CabacDecoder(s, picture, s->getLogger());
  return new CavlcDecoder(s, picture, s->getLogger());
}

}  // namespace

// A slice starting at macroblock 0 sets up the whole picture from its SPS and PPS. A later slice
// must continue the same picture. Every slice gets a new entropy decoder and appends its
// parameters to slices.
void VDPicture::addSlice(naluSlice* s) {
  if (!s || !s->sps || !s->pps) throw VDException("Mismatched slice in Picture");
  // 0 is a frame, 1 a bottom field, 2 a top field.
  int sliceStructure = s->field_pic_flag ? (s->bottom_field_flag ? 1 : 2) : 0;
  VDSliceParams sp;
  sp.first_mb_in_slice = int(s->first_mb_in_slice);
  sp.slice_type = int(s->slice_type);
  sp.SliceQPY = s->SliceQPY;
  sp.disable_deblocking_filter_idc = int(s->disable_deblocking_filter_idc);
  // The slice header codes these offsets halved, so they are doubled here.
  sp.FilterOffsetA = s->slice_alpha_c0_offset_div2 * 2;
  sp.FilterOffsetB = s->slice_beta_offset_div2 * 2;
  sp.direct_spatial_mv_pred_flag = s->direct_spatial_mv_pred_flag;
  sp.num_ref_idx_l0_active_minus1 = int(s->num_ref_idx_l0_active_minus1);
  sp.num_ref_idx_l1_active_minus1 = int(s->num_ref_idx_l1_active_minus1);
  sp.chroma_qp_index_offset = s->pps->chroma_qp_index_offset;
  sp.second_chroma_qp_index_offset = s->pps->second_chroma_qp_index_offset;
  // Set before any check so that prepareRecord limits neighbours to this slice.
  currentSliceStart = int(s->first_mb_in_slice);

  if (s->first_mb_in_slice != 0) {
    // A further slice continues exactly where the previous one stopped, in the same geometry.
    if (!macroblocks || slices.empty() || int(s->first_mb_in_slice) != currentMacroblock + 1 ||
        int(s->PicWidthInMbs) != PicWidthInMbs || int(s->PicSizeInMbs) != PicSizeInMbs ||
        sliceStructure != structure)
      throw VDException("Mismatched slice in Picture");
    delete entropyDecoder;
    entropyDecoder = nullptr;
    entropyDecoder = createEntropyDecoder(s, this);
    // Parsing gives each record its slice's type and neighbours (prepareRecord).
    slices.push_back(sp);
    return;
  }

  // A slice at macroblock 0 is accepted only as the first slice of the picture.
  if (!slices.empty()) throw VDException("Mismatched slice in Picture");
  const naluSPS* sps = s->sps;
  const naluPPS* pps = s->pps;
  ChromaArrayType = sps->separate_colour_plane_flag ? 0 : int(sps->chroma_format_idc);
  if (sps->separate_colour_plane_flag || sps->chroma_format_idc != 1)
    throw VDException("Only YUV420 implemented at this stage");
  // Samples are 8-bit throughout reconstruction.
  if (sps->bit_depth_luma_minus8 != 0 || sps->bit_depth_chroma_minus8 != 0)
    throw VDException("Only 8-bit samples implemented");
  setupForParsing(int(s->PicWidthInMbs), int(s->PicHeightInMbs), sliceStructure);
  cropLeft = cropRight = cropTop = cropBottom = 0;
  if (sps->frame_cropping_flag) {
    // Offsets count chroma samples across and frame lines (two per unit in interlaced sequences) down.
    const uint64_t unitY = 2 * (2 - uint64_t(sps->frame_mbs_only_flag));
    const uint64_t frameHeight = uint64_t(height) * (structure ? 2 : 1);
    const uint64_t l = 2 * uint64_t(sps->frame_crop_left_offset), r = 2 * uint64_t(sps->frame_crop_right_offset);
    const uint64_t t = unitY * sps->frame_crop_top_offset, b = unitY * sps->frame_crop_bottom_offset;
    // Cropping must leave at least one column and one line.
    if (l + r >= uint64_t(width) || t + b >= frameHeight) throw VDException("Frame cropping larger than the picture");
    cropLeft = int(l);
    cropRight = int(r);
    cropTop = int(t);
    cropBottom = int(b);
  }
  MbaffFrameFlag = s->MbaffFrameFlag;
  if (MbaffFrameFlag) throw VDException("Macroblock-adaptive frame-field coding not implemented");
  currentMacroblock = -1;
  constrained_intra_pred_flag = pps->constrained_intra_pred_flag;
  chroma_qp_index_offset = pps->chroma_qp_index_offset;
  second_chroma_qp_index_offset = pps->second_chroma_qp_index_offset;
  disable_deblocking_filter_idc = sp.disable_deblocking_filter_idc;
  FilterOffsetA = sp.FilterOffsetA;
  FilterOffsetB = sp.FilterOffsetB;
  qpprime_y_zero_transform_bypass_flag = uint8_t(sps->qpprime_y_zero_transform_bypass_flag);
  BitDepthY = int(sps->bit_depth_luma_minus8) + 8;
  BitDepthC = int(sps->bit_depth_chroma_minus8) + 8;
  transform_8x8_mode_flag = pps->transform_8x8_mode_flag;

  std::memcpy(scalingLists4x4, sps->ScalingList4x4, sizeof(scalingLists4x4));
  std::memcpy(scalingLists8x8, sps->ScalingList8x8, sizeof(scalingLists8x8));
  // Lists start as the SPS lists and the PPS overrides them; indices 0 to 5 are 4x4 lists and 6 to
  // 11 are 8x8 lists.
  if (pps->pic_scaling_matrix_present_flag) {
    bool ruleB = sps->seq_scaling_matrix_present_flag != 0;
    for (int i = 0; i < 12; i++) {
      bool is4x4 = i < 6;
      uint8_t* dst = is4x4 ? scalingLists4x4[i] : scalingLists8x8[i - 6];
      int size = is4x4 ? 16 : 64;
      if (pps->pic_scaling_list_present_flag[i]) {
        if (pps->UseDefaultScalingMatrixFlag[i]) {
          // Among 4x4 lists the first three take the intra default; among 8x8 lists even offsets
          // from 6 take the intra default.
          const uint8_t* d = is4x4 ? (i < 3 ? Default_4x4_Intra : Default_4x4_Inter)
                                   : ((i - 6) % 2 == 0 ? Default_8x8_Intra : Default_8x8_Inter);
          std::memcpy(dst, d, size);
        } else {
          unsigned char raster[64];
          std::memcpy(raster, is4x4 ? pps->ScalingList4x4[i] : pps->ScalingList8x8[i - 6], size);
          // The PPS list is copied to a local buffer and then reordered into dst with memcpyPPS.
          memcpyPPS(dst, raster, size);
        }
      } else if (i == 0 || i == 3 || i == 6 || i == 7) {
        if (!ruleB) {
          const uint8_t* d = i == 0 ? Default_4x4_Intra
                                    : (i == 3 ? Default_4x4_Inter : (i == 6 ? Default_8x8_Intra : Default_8x8_Inter));
          std::memcpy(dst, d, size);
        }  // rule B keeps the sequence-level list
      } else if (is4x4) {
        std::memcpy(dst, scalingLists4x4[i - 1], 16);
      } else {
        // i - 8 is two 8x8 lists back. For example, i = 9 copies scalingLists8x8[1] into
        // scalingLists8x8[3].
        std::memcpy(dst, scalingLists8x8[i - 8], 64);
      }
    }
  }
  direct_8x8_inference_flag = uint8_t(sps->direct_8x8_inference_flag);
  direct_spatial_mv_pred_flag = s->direct_spatial_mv_pred_flag;
  // Any entropy decoder left from an earlier use is replaced by one built for this slice's PPS.
  delete entropyDecoder;
  entropyDecoder = nullptr;
  entropyDecoder = createEntropyDecoder(s, this);
  slices.push_back(sp);
}
