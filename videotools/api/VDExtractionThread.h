#pragma once

#include "videotools/core/Thread.h"
#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDMultiStream.h"

// Demultiplexes a clip on a thread of its own and writes its first video and
// first audio stream, as the extraction factory converts them, to two
// outputs (the conversion job's pipes). Nothing here is owned; all of it must
// outlive the thread. A failure becomes the thread's error text.
class VDExtractionThread : public Thread, public VDLogging {
 public:
  VDExtractionThread(VDMultiStream* multiStream, VDByteStream* input, VDByteStreamOut* audioOut,
                     VDByteStreamOut* videoOut, VDLogger* logger);
  ~VDExtractionThread() override = default;

  void execute() override;

 private:
  void openInput();

  VDMultiStream* multiStream;
  VDByteStream* input;
  VDByteStreamOut* audioOut;
  VDByteStreamOut* videoOut;
};
