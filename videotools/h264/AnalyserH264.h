#pragma once

#include "videotools/core/VDLogging.h"

class VDByteStream;
class VDContainer;
class VDFilterNALU;

// Lists every NAL unit of an H.264 stream in the log, with parameter-set ids and, per slice, its
// first macroblock, type and decode and presentation indices.
class AnalyserH264 : public VDLogging {
 public:
  AnalyserH264(VDByteStream* stream, VDContainer* container, VDLogger* logger);
  ~AnalyserH264() override;
  AnalyserH264(const AnalyserH264&) = delete;
  AnalyserH264& operator=(const AnalyserH264&) = delete;

  void analyse();

  VDByteStream* stream;
  VDFilterNALU* reader;
};
