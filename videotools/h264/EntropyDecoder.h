#pragma once

#include "videotools/core/VDLogging.h"
#include "videotools/h264/ResidualIndex.h"
#include "videotools/h264/SyntaxElementType.h"

class naluSlice;
class VDPicture;
class VDParser;

// The entropy decoder of one slice (CAVLC or CABAC), held by its picture.
class EntropyDecoder : public VDLogging {
 public:
  EntropyDecoder(naluSlice* s, VDPicture* p, VDLogger* sink) : VDLogging(sink), slice(s), picture(p) {}
  ~EntropyDecoder() override = default;

  // Reads one syntax element and returns its value.
  virtual int decode(SyntaxElementType type, VDParser& parser, ResidualIndex* r) = 0;
  virtual int s(SyntaxElementType type, VDParser& parser) { return decode(type, parser, nullptr); }
  virtual void restartEngine() = 0;

  naluSlice* slice;
  VDPicture* picture;
};
