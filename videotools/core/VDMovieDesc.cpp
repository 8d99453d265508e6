// A file's description to and from VDVideoInfo, its duration in seconds against milliseconds.
#include "videotools/core/VDMovieDesc.h"

VDMovieDesc::VDMovieDesc(const VDVideoInfo& info)
    : video(info.codecs[0]), audio(info.codecs[1]) {
  // The duration field holds an unsigned count of milliseconds.
  duration = static_cast<uint32_t>(info.duration) / 1000.0;
  fileSize = info.file_size;
  bitRate = info.bit_rate;
  startTime = info.start_time;
}

void VDMovieDesc::getVideoInfo(VDVideoInfo& info) {
  info.nCodecs = 2;
  info.start_time = startTime;
  info.bit_rate = bitRate;
  info.file_size = fileSize;
  double ms = duration * 1000.0;
  uint32_t clamped = 0;
  if (ms >= 4294967295.0)
    clamped = 4294967295u;
  else if (ms > 0)
    clamped = static_cast<uint32_t>(ms);
  info.duration = static_cast<int32_t>(clamped);
  video.getCodecInfo(info.codecs[0]);
  audio.getCodecInfo(info.codecs[1]);
}
