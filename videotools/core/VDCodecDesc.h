#pragma once

#include <cstdint>

#include "videotools/core/VDCodecInfo.h"

// Codec ids.
enum VDCodecId {
  VDCodecH264 = 1,
  VDCodecAC3 = 2,
  VDCodecSOWT = 3,
  VDCodecLPCM = 4,
  VDCodecTWOS = 5,
  VDCodecADPCM = 6,
  VDCodecOther = 7
};

// Stream kinds.
enum { VDStreamKindVideo = 1, VDStreamKindAudio = 2 };

// A stream as a demultiplexer describes it.
class VDCodecDesc {
 public:
  static constexpr int kTextSize = 50;

  explicit VDCodecDesc(int kind);
  virtual ~VDCodecDesc() = default;
  virtual void getCodecInfo(VDCodecInfo& info) = 0;
  virtual void setCodecInfo(const VDCodecInfo& info) = 0;
  // Copies the fields of this base.
  virtual void copyTo(VDCodecDesc& other);

  int32_t codecId = 0;
  int32_t kind;
  char codecName[kTextSize];
  char typeText[kTextSize];  // "Video" or "Audio"
  int64_t startOffset = 0;   // milliseconds

 protected:
  VDCodecDesc(const VDCodecDesc&) = default;
  VDCodecDesc& operator=(const VDCodecDesc&) = default;
};

// Copies at most sourceSize bytes of a text into a field of destinationSize
// bytes, cut to fit and always terminated.
void copyDescText(char* destination, int destinationSize, const char* source, int sourceSize);

// Truncation toward zero into 32 bits, defined for every double (NaN gives 0,
// values out of range saturate).
int32_t truncateToInt32(double value);

// Names of the stream-attribute codes of AVCHD / Blu-ray stream coding
// information; "unknown" for any other code.
const char* videoFormatName(int code);
const char* frameRateName(int code);
const char* aspectRatioName(int code);
const char* audioPresentationTypeName(int code);
const char* samplingFrequencyName(int code);
