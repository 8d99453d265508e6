#pragma once

#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/naluSPS.h"

class VDContainer;
class VDVideoDesc;
class VDFilterNALU;

// Describes an H.264 stream: reads its first access unit with a sequence parameter set and fills
// the description's picture size, frame rate, interlacing and aspect ratio.
class VideoInfoProcessor : public VDStreamProcessor {
 public:
  VideoInfoProcessor(VDContainer* container, VDVideoDesc* description, VDLogger* logger);
  ~VideoInfoProcessor() override;
  VideoInfoProcessor(const VideoInfoProcessor&) = delete;
  VideoInfoProcessor& operator=(const VideoInfoProcessor&) = delete;

  void begin() override;
  bool runPiece() override;

  VDContainer* container;
  VDVideoDesc* description;
  bool sliceSeen = true;
  VDFilterNALU* reader = nullptr;
  bool spsFound = false;
  naluSPS sps;
};
