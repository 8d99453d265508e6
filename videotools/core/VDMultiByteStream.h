#pragma once

#include "videotools/core/VDBufferedByteStream.h"

class VDMultiStream;

// One elementary stream of a demultiplexed container; each refill takes the
// payload of the stream's next packet from the multistream.
class VDMultiByteStream final : public VDBufferedByteStream {
 public:
  static constexpr int kRingSize = 200000;

  VDMultiByteStream(VDMultiStream* multiStream, int streamIndex)
      : VDBufferedByteStream(kRingSize), multiStream(multiStream), streamIndex(streamIndex) {}

  int iReadBytes(int n, unsigned char* dst, VDContainerContext& context) override;
  using VDBufferedByteStream::iReadBytes;
  void iOpen() override {}
  void iClose() override {}
  // The container has ended and no packet of this stream is left queued.
  bool iIsEOS() override;
  // The container's length, not the stream's.
  unsigned long long getStreamLength() override;

  VDMultiStream* multiStream;  // not owned
  int32_t streamIndex;
};
