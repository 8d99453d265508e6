#pragma once

#include "videotools/core/Thread.h"

class VDDecoderH264;

// One stage of the decoder's pipeline: 1 reads and parses, 2 reconstructs, 3 deblocks.
class VDDecodeThread : public Thread {
 public:
  VDDecodeThread(int stage, VDDecoderH264* decoder) : stage(stage), decoder(decoder) {}
  ~VDDecodeThread() override = default;

  // Runs the stage; a failure sets the decoder's error flag and is logged.
  void execute() override;

  int stage;
  VDDecoderH264* decoder;  // not owned
};
