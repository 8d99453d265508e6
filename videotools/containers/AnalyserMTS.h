#pragma once

#include <string>

#include "videotools/core/VDAnalyser.h"

class PESPacket;
class VDByteStream;
class VDFilterMTS;
class VDPacketMTS;

// Diagnostic dump of a transport stream: tables, packets, PES headers and a
// per-PID summary in the log, and arrival/time-stamp plots as CSV files.
class AnalyserMTS : public VDAnalyser {
 public:
  AnalyserMTS(VDByteStream* input, VDLogger* logger);
  ~AnalyserMTS() override;

  void analyse() override;
  void printPacket(PESPacket* pes, VDPacketMTS* packet, const char* indent);

  // Where the plot files go; the current directory by default.
  void setPlotDirectory(const std::string& directory) { plotDirectory = directory; }

 private:
  [[maybe_unused]] VDByteStream* input;
  VDFilterMTS* filter;
  std::string plotDirectory;
};
