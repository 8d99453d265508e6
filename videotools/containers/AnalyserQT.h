#pragma once

#include "videotools/containers/VDFilterQT.h"
#include "videotools/core/VDAnalyser.h"

// Logs every atom of a QuickTime/MP4 file with its level and items.
class AnalyserQT : public VDAnalyser {
 public:
  AnalyserQT(VDByteStream* stream, VDLogger* logger);
  ~AnalyserQT() override;
  AnalyserQT(const AnalyserQT&) = delete;
  AnalyserQT& operator=(const AnalyserQT&) = delete;

  // Walks the whole file; errors of the reader pass to the caller.
  void analyse() override;

 private:
  [[maybe_unused]] VDByteStream* stream;
  VDFilterQT* reader;
};
