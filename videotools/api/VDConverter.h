#pragma once

#include "videotools/core/VDContainer.h"
#include "videotools/core/VDDecoder.h"
#include "videotools/core/VDEncoder.h"
#include "videotools/core/VDFrameConverter.h"
#include "videotools/core/VDSampleConverter.h"
#include "videotools/core/VDStreamProcessor.h"

// Decoder -> optional frame or sample conversion -> encoder, run as a stream
// processor. Owns the decoder and the encoder; the container is the caller's.
// One thread at a time drives a converter.
class VDConverter : public VDStreamProcessor {
 public:
  static constexpr int kProgressEvery = 100;

  VDConverter(VDDecoder* decoder, VDEncoder* encoder, VDContainer* container, VDLogger* logger);
  ~VDConverter() override;
  VDConverter(const VDConverter&) = delete;
  VDConverter& operator=(const VDConverter&) = delete;

  // Starts the decoder on the input and the encoder on the container.
  void begin() override;
  // Converts one frame group; false at the end of the stream (after finish())
  // or on a user abort (the encoder then stays unfinished).
  bool runPiece() override;
  // Flushes and closes the encoder's output, then finishes the decoder.
  virtual void finish();

  // The process-wide copy converter when the destination format takes the
  // source's frames as they are; null otherwise. Never delete the result.
  static VDFrameConverter* getFrameConverter(int fromKind, int fromFormat, int fromDetail, int toKind, int toFormat,
                                             int toDetail);
  // The process-wide audio sample converter when both kinds are 1; null otherwise.
  static VDSampleConverter* getSampleConverter(int fromKind, int fromDetail, int toKind, int toDetail);

  int getFrameGroupCount() const { return frameGroupCount; }
  bool isPassThrough() const { return passThrough; }

 private:
  void encodeFrame(VDFrame* decoded);

  VDContainer* container;
  VDDecoder* decoder;
  VDEncoder* encoder;
  VDFrameConverter* frameConverter = nullptr;
  VDSampleConverter* sampleConverter = nullptr;
  bool passThrough = false;
  int frameGroupCount = 0;
};
