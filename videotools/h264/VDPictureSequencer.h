#pragma once
// Turns NAL units into parsed pictures on the caller's thread: parameter sets are kept, slices
// parsed onto the open picture with its reference lists, and a picture is closed at an access
// unit delimiter or at the next picture's first slice. The stream decoder's reader stage, the
// single-threaded decodes of the tests and the benchmarks all go through it.
#include <functional>
#include <memory>

#include "videotools/core/VDLogging.h"
#include "videotools/h264/naluParameterSets.h"

class VDPacketNALU;
class VDPicture;
class VDPictures;
class naluSPS;

class VDPictureSequencer : public VDLogging {
 public:
  // Gives the picture the next slices go into; null ends the sequence (a frame limit, a stop).
  using Opener = std::function<VDPicture*()>;
  // Takes a picture once all its slices are parsed; it stays the picture store's.
  using Closer = std::function<void(VDPicture*)>;

  VDPictureSequencer(VDPictures& pictures, VDLogger* sink, Opener open, Closer close);

  // One unit in; false once the opener has ended the sequence.
  bool add(VDPacketNALU& unit);
  // Closes the open picture, if any. A picture missing slices is refused, not guessed.
  void closePicture();
  // Closes the open picture and finishes the store's pictures: the stream has ended.
  void end();

  // The sequence parameter set of the last slice read; null before any slice.
  const std::shared_ptr<naluSPS>& lastSPS() const { return sps; }

 private:
  VDPictures& pictures;
  Opener open;
  Closer close;
  naluParameterSets parameterSets;
  std::shared_ptr<naluSPS> sps;
  VDPicture* picture = nullptr;
  bool ended = false;
};
