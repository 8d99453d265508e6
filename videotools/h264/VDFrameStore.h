#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class VDPicture;

// A frame of the decoded picture buffer: one frame picture, or one or two
// field pictures of opposite parity. Reference marks are kept per field
// (index 0 top, 1 bottom) as the standard marks them.
class VDFrameStore {
 public:
  int serial = 0;
  VDPicture* frame = nullptr;
  VDPicture* field[2] = {nullptr, nullptr};
  bool hasField[2] = {false, false};
  // Fields (or, for a frame, both entries) deblocked and handed to output; guarded by the output lock.
  bool outputReady[2] = {false, false};
  uint32_t frameNum = 0;
  int frameNumWrap = 0;
  int longTermFrameIdx = 0;
  uint8_t shortRef[2] = {0, 0};
  uint8_t longRef[2] = {0, 0};
  int poc[2] = {0, 0};
  int uses = 0;             // list entries of pictures not yet decoded
  bool outputDone = false;  // handed out (or never to be) by the consumer
  int idrPeriod = 0;        // count of IDR pictures before this one: output order is (idrPeriod, POC)
  int reorderDepth = 4;     // frames that may follow this one in decoding order and precede it in output
  // Two coded fields woven into one frame: built on first need as a frame reference or for output.
  std::vector<uint8_t> woven;
  bool wovenReady = false;
  std::mutex wovenLock;

  bool isFieldPair() const { return frame == nullptr; }
  bool anyRef() const { return shortRef[0] || shortRef[1] || longRef[0] || longRef[1]; }
  // Samples of the whole frame (frame picture's own buffer, or the woven fields); null while a field is missing.
  const uint8_t* frameSamples();
  int frameWidth() const;
  int frameHeight() const;
  int poc0() const;  // PicOrderCnt of the frame: the smaller of its fields'
};
