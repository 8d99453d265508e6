#pragma once
// A single-threaded stream decode for tests: slices are parsed, their lists built, each
// picture reconstructed and deblocked when the next one starts, and frames leave in
// presentation order, cropped and with field pairs woven.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class VDPicture;
class VDPictures;

namespace streamtest {

struct StreamResult {
  std::vector<std::string> frameMd5s;  // of each output frame, cropped yuv420p
  std::vector<std::vector<uint8_t>> frames;  // kept only when asked for
  std::string error;                   // first exception text, empty when the stream decoded
};

// `afterPicture` sees each picture once it is deblocked and queued for output, before any frame
// leaves the buffer.
using PictureCheck = std::function<void(const VDPicture&, const VDPictures&)>;
StreamResult decodeStream(const std::vector<uint8_t>& bytes, bool keepFrames = false,
                          const PictureCheck& afterPicture = {});

// Hashes of a .framemd5 file, in order.
std::vector<std::string> readFrameMd5(const std::string& path);

}  // namespace streamtest
