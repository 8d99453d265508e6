#pragma once

// Locates a residual block, ref_idx or mvd inside its macroblock.
//   residual: ctxBlockCat 0-5; index = luma4x4BlkIdx, luma8x8BlkIdx or iCbCr;
//             subIndex = chroma4x4BlkIdx for ChromaACLevel.
//   ref_idx:  ctxBlockCat 6 (list 0) / 7 (list 1); index = mbPartIdx;
//             subIndex = num_ref_idx_lX_active_minus1 (the te() range, CAVLC).
//   mvd:      ctxBlockCat 8 (list 0) / 9 (list 1); index = mbPartIdx;
//             subIndex = component | (subMbPartIdx << 8).
// The CABAC decoder writes into it while decoding a block: fill a fresh one per call.
struct ResidualIndex {
  int ctxBlockCat = 0;
  int index = 0;
  int subIndex = 0;
};
