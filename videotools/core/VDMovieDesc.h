#pragma once

#include <cstdint>

#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/core/VDVideoInfo.h"

// A file's streams with its size, duration and bit rate.
class VDMovieDesc {
 public:
  VDMovieDesc() = default;
  // From a record: entry 0 the video, entry 1 the audio.
  explicit VDMovieDesc(const VDVideoInfo& info);
  VDMovieDesc(const VDMovieDesc&) = default;
  VDMovieDesc& operator=(const VDMovieDesc&) = default;
  virtual ~VDMovieDesc() = default;

  // Fills the header and entries 0 and 1; entries 2 and 3 stay as they are.
  virtual void getVideoInfo(VDVideoInfo& info);

  VDVideoDesc video;
  VDAudioDesc audio;
  double duration = 0;  // seconds
  uint64_t fileSize = 0;
  int32_t bitRate = 0;
  int32_t startTime = 0;
};
