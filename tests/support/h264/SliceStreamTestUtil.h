#pragma once
// Parses whole Annex B clips slice by slice into pictures, recording where each slice's data ended.
#include <functional>
#include <string>
#include <vector>

#include "videotools/h264/VDPicture.h"

namespace slicetest {

struct SliceEnd {
  int picture = 0;
  int firstMb = 0;
  bool cabac = false;
  long long endBit = 0;   // where parsing stopped
  long long stopBit = 0;  // position of the rbsp_stop_one_bit
};

struct ClipResult {
  int slices = 0;
  int pictures = 0;
  int incompletePictures = 0;
  std::string error;  // first exception text, empty when every slice parsed
  std::vector<SliceEnd> ends;
};

// onPicture sees every picture once all its slices are parsed.
ClipResult parseClip(const std::vector<uint8_t>& bytes, const std::function<void(const VDPicture&)>& onPicture = {});

std::vector<std::vector<uint8_t>> splitNals(const std::vector<uint8_t>& data);

}  // namespace slicetest
