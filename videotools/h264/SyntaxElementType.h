#pragma once

// Identity of a syntax element asked of an entropy decoder; for CABAC also
// the element's context group.
enum SyntaxElementType : int {
  SE_MbSkipFlag = 0,
  SE_MbFieldDecodingFlag = 1,
  SE_EndOfSliceFlag = 2,
  SE_MbType = 3,
  SE_CodedBlockPatternIntra = 5,
  SE_CodedBlockPatternInter = 6,
  SE_MbQpDelta = 7,
  SE_CodedBlockPatternLuma = 8,
  SE_CodedBlockPatternChroma = 9,
  SE_PrevIntra4x4PredModeFlag = 10,
  SE_RemIntra4x4PredMode = 11,
  SE_IntraChromaPredMode = 12,
  SE_CodedBlockFlag = 13,
  SE_SignificantCoeffFlag = 14,
  SE_LastSignificantCoeffFlag = 15,
  SE_CoeffAbsLevelMinus1 = 16,
  SE_CoeffSignFlag = 17,
  SE_TransformSize8x8Flag = 18,
  SE_PrevIntra8x8PredModeFlag = 19,
  SE_RemIntra8x8PredMode = 20,
  SE_CodedBlockFlagInc = 21,
  SE_SubMbType = 24,
  SE_RefIdx = 25,
  SE_Mvd = 26,
};
