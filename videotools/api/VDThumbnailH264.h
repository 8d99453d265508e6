#pragma once

#include <functional>
#include <string>

#include "videotools/core/VDLogging.h"

class VDByteStream;
class VDContainer;
class VDFilterNALU;
class VDPicture;

// Turns the H.264 stream of a clip into JPEG images: a poster, or the frames
// of a filmstrip spread over the clip. The caller sets count, interval and
// skipDeblock after construction and runs one generator once.
class VDThumbnailH264 : public VDLogging {
 public:
  // The stream and the container (may be null: a start-code stream) stay the caller's.
  VDThumbnailH264(VDByteStream* stream, VDContainer* container, VDLogger* logger);
  ~VDThumbnailH264() override;
  VDThumbnailH264(const VDThumbnailH264&) = delete;
  VDThumbnailH264& operator=(const VDThumbnailH264&) = delete;

  // Intra pictures picked every `interval` milliseconds, each decoded alone,
  // on the calling thread or on `workers` threads. Returns the number of
  // images written.
  int generateIntra(const char* imageName, int width, int height);
  // Every `interval`-th picture of the full three-thread decode; one
  // sequential run at a time in the process.
  int generateSequential(const char* imageName, int width, int height);
  // Up to 25 pictures of an Annex B file as planar YUV (at most 540 luma
  // lines of each), for diagnosis.
  void writeRawYUV(const char* inputName, const char* outputName);

  // "<base>_<number>.<extension>", the number put before the extension of
  // the name's last component ("%i"; "%2i" with padded).
  static std::string imageName(const std::string& name, int number, bool padded);
  // Access units between images: the frame rate's share of the interval,
  // doubled for field-coded streams; at least 1.
  static int stepOf(double fps, bool interlaced, int interval);

  VDByteStream* stream;
  VDContainer* container;
  VDFilterNALU* nalFilter = nullptr;
  int count = 2;
  int interval = 1;
  bool skipDeblock = false;
  // Threads of the intra generator's own that decode while this one reads
  // (0: none); the images are the same either way.
  int workers = 0;
  // Sees each picture before it is written, with the number of its access
  // unit (intra generator, counted from 1) or its index (sequential).
  std::function<void(const VDPicture&, long long)> pictureObserver;

 private:
  void startTimer(int i);
  void stopTimer(int i);
  void reportTimers();
};
