#pragma once

#include "videotools/core/Thread.h"

class VDMultiStream;
class VDStreamProcessor;

// Runs one stream processor of a threaded multistream run.
class StreamThread : public Thread {
 public:
  StreamThread(VDMultiStream* multiStream, int streamIndex)
      : multiStream(multiStream), streamIndex(streamIndex) {}

  void execute() override;

  VDStreamProcessor* processor = nullptr;  // not owned

 private:
  VDMultiStream* multiStream;
  int streamIndex;
};
