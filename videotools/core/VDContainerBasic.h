#pragma once

#include "videotools/core/Thread.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDVideoDesc.h"

// A container that keeps the audio and video descriptions its demultiplexer
// fills, and one value shared by the stream threads.
class VDContainerBasic : public VDContainer {
 public:
  VDContainerBasic() = default;
  VDContainerBasic(const VDContainerBasic&) = delete;
  VDContainerBasic& operator=(const VDContainerBasic&) = delete;

  int getContainerType() override { return VDContainerTypeOther; }
  void audio_getInfo(VDAudioDesc& desc) override { audioDesc.copyTo(desc); }
  void video_getInfo(VDVideoDesc& desc) override { videoDesc.copyTo(desc); }
  // The key is not used; all three hold one process-wide lock.
  void setValue(int key, int value) override;
  int exchangeValue(int key, int value) override;
  int getValue(int key) override;

  Mutex mutex;
  int value = 0;
  VDAudioDesc audioDesc;
  VDVideoDesc videoDesc;
};
