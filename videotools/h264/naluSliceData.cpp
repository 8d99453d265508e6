// Slice data and macroblock syntax (clauses 7.3.4 and 7.3.5) of naluSlice:
// pure parsing into the picture's macroblock records.
#include <algorithm>

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/CabacDecoder.h"
#include "videotools/h264/CavlcDecoder.h"
#include "videotools/h264/MacroblockPrediction.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluPPS.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluSlice.h"

namespace {

// The picture's next record; a slice running past the last macroblock is corrupt.
VDMacroBlock* nextMacroblock(VDPicture* picture, int sliceNum, int sliceType) {
  // Checked before the increment, so currentMacroblock stays below PicSizeInMbs. Each call hands
  // out the next record, tagged with this slice's number.
  if (picture->currentMacroblock + 1 >= picture->PicSizeInMbs)
    throw VDException("Slice data past the last macroblock");
  picture->currentMacroblock++;
  VDMacroBlock* mb = picture->prepareRecord(picture->currentMacroblock, sliceType);
  mb->sliceNum = sliceNum;
  mb->clearParsed();
  return mb;
}

}  // namespace

void naluSlice::decodeSliceData(VDPicture* picture) {
  // 0 is the reset value, left when no header was parsed.
  if (sliceDataOffset == 0) return;
  if (isSP() || isSI()) throw VDException("SP and SI slices not implemented");
  // Redundant coded slices repeat what the primary picture already holds.
  if (redundant_pic_cnt > 0) return;
  // The parser starts after the one-byte NAL header, which is the same origin sliceDataOffset is
  // counted from.
  if (!packet || !packet->data || packet->length < 1) throw VDException("Empty NAL unit");
  // Registered before parsing so that slice_data can take this slice's index as slices.size() - 1.
  picture->addSlice(this);
  VDParser p(packet->data + 1, static_cast<unsigned>(packet->length - 1), logger);
  // All three positions must agree: offset 43 means byte 5, bit 3.
  p.bitPos = sliceDataOffset;
  p.bytePos = sliceDataOffset >> 3;
  p.bitInByte = sliceDataOffset & 7;
  // Throws for several slice groups before any macroblock is consumed.
  mapUnitToSliceGroupMap();
  slice_data(p, picture);
}

void naluSlice::slice_data(VDParser& p, VDPicture* picture) {
  p.setEntropyDecoder(picture ? picture->entropyDecoder : nullptr);
  EntropyDecoder* ed = p.entropyDecoder;
  if (!ed) throw VDException("Illegal Entropy Mode");
  mb_field_decoding_flag = 0;
  bool cabac = pps->entropy_coding_mode_flag != 0;
  CabacDecoder* cabacDecoder = cabac ? static_cast<CabacDecoder*>(ed) : nullptr;
  // cabac_alignment_one_bit: the rest of the current byte must be all ones before the arithmetic
  // engine starts.
  if (cabac) {
    while (p.bitInByte != 0)
      if (p.u1() != 1) throw VDException("Problem with cabac_alignment_one_bit");
  }
  int sliceNum = int(picture->slices.size()) - 1;
  bool intraSlice = isI() || isSI();
  // Macroblocks follow one another in raster order (one slice group): nextMacroblock steps on.
  bool moreDataFlag = true;
  do {
    VDMacroBlock* mb = nullptr;
    if (!intraSlice) {
      if (!cabac) {
        // mb_skip_run gives the number of skipped macroblocks before the next coded one. Each
        // keeps the running QPY with a zero delta. A run above PicSizeInMbs is refused before
        // looping.
        uint32_t run = p.ue();
        if (run > uint32_t(picture->PicSizeInMbs)) throw VDException("Slice data past the last macroblock");
        for (uint32_t i = 0; i < run; i++) {
          VDMacroBlock* s = nextMacroblock(picture, sliceNum, int(slice_type));
          s->setSkip(true);
          s->QPY = QPY;
          s->mb_qp_delta = 0;
        }
        // After a run the slice may end. A zero run leaves moreDataFlag true, so a coded
        // macroblock follows.
        if (run > 0) moreDataFlag = p.more_rbsp_data();
      } else {
        // CABAC has one skip flag per macroblock. The record taken here is reused below when the
        // flag is 0.
        mb = nextMacroblock(picture, sliceNum, int(slice_type));
        cabacDecoder->prepare(p);
        int skip = cabacDecoder->decodeMbSkipFlag();
        moreDataFlag = !skip;
        if (skip) {
          mb->setSkip(true);
          mb->QPY = QPY;
          mb->mb_qp_delta = 0;
        }
      }
    }
    if (moreDataFlag) {
      if (!mb) mb = nextMacroblock(picture, sliceNum, int(slice_type));
      mb->skipped = 0;
      // QPY is set before macroblock_layer so that a macroblock without mb_qp_delta keeps the
      // running value.
      mb->QPY = QPY;
      mb->mb_qp_delta = 0;
      macroblock_layer(p, mb);
    }
    if (!cabac) {
      // CAVLC slices end when no RBSP data remains.
      moreDataFlag = p.more_rbsp_data();
    } else {
      // After I_PCM samples the engine starts again here.
      cabacDecoder->prepare(p);
      // CABAC slices end on end_of_slice_flag. syncParser then brings the bit position level with
      // the engine, so lastSliceEndBit is right.
      moreDataFlag = !cabacDecoder->decodeEndOfSliceFlag();
      if (!moreDataFlag) cabacDecoder->syncParser(p);
    }
  } while (moreDataFlag);
  picture->lastSliceEndBit = p.bitPos;
  // The picture is marked complete only when the slice ended on its last macroblock.
  if (picture->currentMacroblock == picture->PicSizeInMbs - 1) picture->complete = 1;
}

void naluSlice::macroblock_layer(VDParser& p, VDMacroBlock* mb) {
  EntropyDecoder* ed = p.entropyDecoder;
  bool cabac = pps->entropy_coding_mode_flag != 0;
  // CABAC's element readers are called directly, without the generic element loop.
  CabacDecoder* cd = cabac && !isSI() ? static_cast<CabacDecoder*>(ed) : nullptr;
  if (cd) cd->prepare(p);
  // Under CABAC outside SI, mb_type comes from the dedicated reader; otherwise it comes from the
  // generic element decoder.
  mb->setMbType(cd ? cd->decodeMbType() : ed->decode(SE_MbType, p, nullptr));
  // I_PCM samples are raw bytes after alignment bits, which are read and dropped. Under CABAC the
  // parser is first moved to the engine's position, and the engine restarts after the samples.
  // Zero samples are refused.
  if (mb->isPCM()) {
    if (cabac) static_cast<CabacDecoder*>(ed)->syncParser(p);
    while (p.bitInByte != 0) p.u1();
    unsigned char samples[384];
    p.readBytes(384, samples);
    for (unsigned char s : samples)
      if (s == 0) throw VDException("pcm byte::Illegal Sample Value");
    mb->setPCMSamples(samples);
    mb->QPY = QPY;
    if (cabac) ed->restartEngine();
    return;
  }
  // Cleared when any sub-macroblock uses partitions smaller than 8x8. A B direct sub-macroblock
  // (type 0) counts as one unless direct_8x8_inference_flag is set. It gates
  // transform_size_8x8_flag below.
  bool noSubMbPartSizeLessThan8x8Flag = true;
  // For intra mb_type 0, transform_size_8x8_flag is read ahead of mb_pred, since the syntax places
  // it before the prediction modes.
  bool INxN = mb->predClass == MB_CLASS_INTRA && mb->type == 0;
  bool b = isB();
  if (mb->predClass == MB_CLASS_INTER && mb->NumMbPart() == 4) {
    sub_mb_pred(p, mb);
    for (int i = 0; i < 4; i++) {
      if (b && mb->sub_mb_type[i] == 0) {
        if (!sps->direct_8x8_inference_flag) noSubMbPartSizeLessThan8x8Flag = false;
      } else if (mb->NumSubMbPart(i) > 1) {
        noSubMbPartSizeLessThan8x8Flag = false;
      }
    }
  } else {
    if (pps->transform_8x8_mode_flag && INxN)
      mb->transform_size_8x8_flag =
          uint8_t((cd ? cd->decodeTransformSize8x8Flag() : ed->decode(SE_TransformSize8x8Flag, p, nullptr)) != 0);
    mb_pred(p, mb);
  }
  int mode = mb->MbPartPredMode(0);
  // Intra_16x16 carries its coded block pattern inside mb_type, so no coded_block_pattern element
  // is read.
  if (mode != Intra_16x16) {
    bool intraMapping = mode == Intra_4x4 || mode == Intra_8x8;
    // CAVLC maps the code number through different tables for intra and inter macroblocks. Valid
    // patterns are 0 to 47: luma 0 to 15 plus 16 x chroma 0 to 2.
    int cbp = cd ? cd->decodeCodedBlockPattern()
                 : ed->decode(intraMapping ? SE_CodedBlockPatternIntra : SE_CodedBlockPatternInter, p, nullptr);
    if (cbp < 0 || cbp > 47) throw VDException("coded_block_pattern out of range");
    mb->coded_block_pattern = cbp;
    coded_block_pattern = cbp;
    // B_Direct_16x16 without direct 8x8 inference cannot take the 8x8 transform. I_NxN is excluded
    // because it has read the flag already.
    bool directNoInference = b && mb->predClass == MB_CLASS_INTER && mb->mb_type == 0 &&
                             !sps->direct_8x8_inference_flag;
    if (mb->CodedBlockPatternLuma() > 0 && pps->transform_8x8_mode_flag && !INxN &&
        noSubMbPartSizeLessThan8x8Flag && !directNoInference)
      mb->transform_size_8x8_flag =
          uint8_t((cd ? cd->decodeTransformSize8x8Flag() : ed->decode(SE_TransformSize8x8Flag, p, nullptr)) != 0);
  } else {
    coded_block_pattern = 0;
  }
  // mb_qp_delta exists only when there is residual to read.
  if (mb->CodedBlockPatternLuma() > 0 || mb->CodedBlockPatternChroma() > 0 || mode == Intra_16x16) {
    int dqp = cd ? cd->decodeMbQpDelta() : ed->decode(SE_MbQpDelta, p, nullptr);
    if (dqp < -26 || dqp > 25) throw VDException("mb_qp_delta out of range");
    // The wrap keeps QPY in 0..51: 50 + 5 gives (50 + 5 + 52) % 52 = 3. The -26..25 range keeps
    // the sum non-negative.
    QPY = (QPY + dqp + 52) % 52;
    mb->QPY = QPY;
    mb->mb_qp_delta = dqp;
    residual(p, mb, 0, 15);
  } else {
    mb->QPY = QPY;
    mb->mb_qp_delta = 0;
  }
}

void naluSlice::mb_pred(VDParser& p, VDMacroBlock* mb) {
  // Counts are passed as the minus1 values.
  int numRef[2] = {int(num_ref_idx_l0_active_minus1), int(num_ref_idx_l1_active_minus1)};
  bool mbField = mb_field_decoding_flag != 0;
  if (pps->entropy_coding_mode_flag)
    MacroblockPrediction<CabacDecoder>::mb_pred(*static_cast<CabacDecoder*>(p.entropyDecoder), p, mb, numRef, mbField);
  else
    MacroblockPrediction<CavlcDecoder>::mb_pred(*static_cast<CavlcDecoder*>(p.entropyDecoder), p, mb, numRef, mbField);
}

void naluSlice::sub_mb_pred(VDParser& p, VDMacroBlock* mb) {
  int numRef[2] = {int(num_ref_idx_l0_active_minus1), int(num_ref_idx_l1_active_minus1)};
  bool mbField = mb_field_decoding_flag != 0;
  if (pps->entropy_coding_mode_flag)
    MacroblockPrediction<CabacDecoder>::sub_mb_pred(*static_cast<CabacDecoder*>(p.entropyDecoder), p, mb, numRef,
                                                    mbField, isB());
  else
    MacroblockPrediction<CavlcDecoder>::sub_mb_pred(*static_cast<CavlcDecoder*>(p.entropyDecoder), p, mb, numRef,
                                                    mbField, isB());
}

void naluSlice::residual(VDParser& p, VDMacroBlock* mb, int startIdx, int endIdx) {
  int chromaArrayType = mb->picture->ChromaArrayType;
  if (chromaArrayType != 1 && chromaArrayType != 2) throw VDException("residual, only 4:2:0 implemented");
  VDPicture* pic = mb->picture;
  mb->codedLevels = pic->startMacroblockLevels();
  int cbpChroma = mb->CodedBlockPatternChroma();
  residual_luma(p, mb, startIdx, endIdx);
  // Chroma DC blocks come when the chroma pattern is 1 or 2, and AC blocks only when it is 2; each
  // component is read in turn. codedBlocks gains a bit whenever keepLevels reports that the slot
  // was kept.
  if ((cbpChroma & 3) && startIdx == 0) {
    for (int c = 0; c < 2; c++) {
      ResidualIndex r{3, c, 0};
      residual_block(p, pic->levelSlot(4), 0, 3, 4, &r);
      if (pic->keepLevels(4)) mb->codedBlocks |= 1u << (VDMacroBlock::kCodedChromaDCShift + c);
    }
  }
  if ((cbpChroma & 2) && endIdx > 0) {
    for (int c = 0; c < 2; c++) {
      for (int b4 = 0; b4 < 4; b4++) {
        ResidualIndex r{4, c, b4};
        // AC blocks lack the DC coefficient, so the scan range shifts down by one and 0..15
        // becomes 0..14.
        residual_block(p, pic->levelSlot(15), std::max(0, startIdx - 1), endIdx - 1, 15, &r);
        if (pic->keepLevels(15)) mb->codedBlocks |= 1u << (VDMacroBlock::kCodedChromaACShift + 4 * c + b4);
      }
    }
  }
}

void naluSlice::residual_luma(VDParser& p, VDMacroBlock* mb, int startIdx, int endIdx) {
  bool cabac = pps->entropy_coding_mode_flag != 0;
  bool i16 = mb->MbPartPredMode(0) == Intra_16x16;
  VDPicture* pic = mb->picture;
  // Intra_16x16 reads its 16-coefficient DC block first, then 15-coefficient AC blocks.
  if (i16 && startIdx == 0) {
    ResidualIndex r{0, 0, 0};
    residual_block(p, pic->levelSlot(16), 0, 15, 16, &r);
    if (pic->keepLevels(16)) mb->codedBlocks |= VDMacroBlock::kCodedLumaDC;
  }
  int cbpLuma = mb->CodedBlockPatternLuma();
  for (int i8x8 = 0; i8x8 < 4; i8x8++) {
    // Only the 8x8 quadrants whose pattern bit is set carry residual.
    if (!(cbpLuma & (1 << i8x8))) continue;
    if (mb->transform_size_8x8_flag && cabac) {
      ResidualIndex r{5, i8x8, 0};
      // CABAC reads an 8x8 block as one 64-coefficient block, and 4 x startIdx .. 4 x endIdx + 3
      // turns 0..15 into 0..63. All four 4x4 bits of the quadrant are set together.
      residual_block(p, pic->levelSlot(64), 4 * startIdx, 4 * endIdx + 3, 64, &r);
      if (pic->keepLevels(64)) mb->codedBlocks |= 0xFu << (4 * i8x8);
      continue;
    }
    if (mb->transform_size_8x8_flag) {
      // CAVLC 8x8: four interleaved 4x4 reads.
      int16_t* levels8x8 = pic->levelSlot(64);
      for (int i4x4 = 0; i4x4 < 4; i4x4++) {
        short level4x4[16];
        ResidualIndex r{2, 4 * i8x8 + i4x4, 0};
        residual_block(p, level4x4, startIdx, endIdx, 16, &r);
        // Coefficient k of the i4x4-th read lands at 8x8 position 4k + i4x4; for example, k 2 of
        // read 1 goes to 9.
        for (int k = 0; k < 16; k++) levels8x8[4 * k + i4x4] = level4x4[k];
      }
      if (pic->keepLevels(64)) mb->codedBlocks |= 0xFu << (4 * i8x8);
      continue;
    }
    for (int i4x4 = 0; i4x4 < 4; i4x4++) {
      int blk = 4 * i8x8 + i4x4;
      if (i16) {
        ResidualIndex r{1, blk, 0};
        residual_block(p, pic->levelSlot(15), std::max(0, startIdx - 1), endIdx - 1, 15, &r);
        if (pic->keepLevels(15)) mb->codedBlocks |= 1u << blk;
      } else {
        ResidualIndex r{2, blk, 0};
        residual_block(p, pic->levelSlot(16), startIdx, endIdx, 16, &r);
        if (pic->keepLevels(16)) mb->codedBlocks |= 1u << blk;
      }
    }
  }
}

void naluSlice::residual_block(VDParser& p, short* levels, int startIdx, int endIdx, int maxNumCoeff,
                               ResidualIndex* r) {
  // The cast relies on the parser's decoder matching the PPS entropy mode.
  if (pps->entropy_coding_mode_flag)
    static_cast<CabacDecoder*>(p.entropyDecoder)->residual_block(r, levels, startIdx, endIdx, maxNumCoeff, p);
  else
    static_cast<CavlcDecoder*>(p.entropyDecoder)->residual_block(r, levels, startIdx, endIdx, maxNumCoeff, p);
}
