#pragma once
// The reference decoder (libavcodec, one thread) over a whole Annex B clip,
// for comparisons that need more than the recorded MD5s.
#include <cstdint>
#include <string>
#include <vector>

namespace h264test {

struct YuvFrame {
  int width = 0, height = 0;  // cropped luma size
  std::vector<uint8_t> y, u, v;  // planes without padding
  std::vector<uint8_t> bytes() const;  // Y, U, V one after the other
};

// Every picture in output order; empty when the decoder refused the clip.
std::vector<YuvFrame> referenceDecode(const std::string& path);

}  // namespace h264test
