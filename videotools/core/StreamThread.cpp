// A stream thread runs its processor whole, then marks its stream finished however the run ended.
#include "videotools/core/StreamThread.h"

#include "videotools/core/VDMultiStream.h"
#include "videotools/core/VDStreamProcessor.h"

void StreamThread::execute() {
  // However the processor ends, its stream's later packets need no queue.
  struct Finish {
    VDMultiStream* multiStream;
    int index;
    ~Finish() { multiStream->streamFinished(index); }
  } finish{multiStream, streamIndex};
  if (processor) processor->runTotal();
}
