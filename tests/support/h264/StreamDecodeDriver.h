#pragma once
// A single-threaded stream decode for tests: slices are parsed, their lists built, each
// picture reconstructed and deblocked when the next one starts, and frames leave in
// presentation order, cropped and with field pairs woven.
#include <cstdint>
#include <string>
#include <vector>

namespace streamtest {

struct StreamResult {
  std::vector<std::string> frameMd5s;  // of each output frame, cropped yuv420p
  std::vector<std::vector<uint8_t>> frames;  // kept only when asked for
  std::string error;                   // first exception text, empty when the stream decoded
};

StreamResult decodeStream(const std::vector<uint8_t>& bytes, bool keepFrames = false);

// Hashes of a .framemd5 file, in order.
std::vector<std::string> readFrameMd5(const std::string& path);

}  // namespace streamtest
