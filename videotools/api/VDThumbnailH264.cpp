// Makes a clip's poster or filmstrip JPEGs from its H.264 stream.
#include "videotools/api/VDThumbnailH264.h"

#include <utility>

#include "videotools/api/VDIntraStrip.h"
#include "videotools/api/VDJpegImage.h"
#include "videotools/core/Thread.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDFileStreamOut.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDPicture.h"

namespace {

// The write timer shares its slot with the strip's, so both generators report write time under the
// same name.
enum { kTimerTotal = 4, kTimerWrite = VDIntraStrip::kTimerWrite };

// Indexed by timer number: entry 4 names kTimerTotal and entry 7 names kTimerWrite.
const char* const kTimerNames[VDLogger::kTimerCount] = {
    "", "", "", "", "Thumbnail Total", "ReadSlice", "DecodeSlice", "Write", "Deblocker", "Read Slice Date",
    "Decode MB", "Get Binarization", "Decode SE", "Parition Neighbour", "", "", "", "", "", ""};

}  // namespace

VDThumbnailH264::VDThumbnailH264(VDByteStream* s, VDContainer* c, VDLogger* sink)
    : VDLogging(sink), stream(s), container(c) {}

// The filter belongs to this object and is replaced on each generateIntra call.
VDThumbnailH264::~VDThumbnailH264() { delete nalFilter; }

void VDThumbnailH264::startTimer(int i) {
  if (logger) logger->startTimer(i);
}

void VDThumbnailH264::stopTimer(int i) {
  if (logger) logger->stopTimer(i);
}

void VDThumbnailH264::reportTimers() {
  if (!logger) return;
  for (int i = 0; i < VDLogger::kTimerCount; ++i) logger->setString(i, kTimerNames[i]);
  logger->printTimers();
}

// For example, ("out/poster.jpg", 3, false) gives "out/poster_3.jpg".
std::string VDThumbnailH264::imageName(const std::string& name, int number, bool padded) {
  char digits[32];
  std::snprintf(digits, sizeof digits, padded ? "_%2i." : "_%i.", number);
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // Only a '.' of the last component splits the name, so the number never
  // lands in a folder's name.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return name + digits + last;
  }
  return name.substr(0, dot) + digits + name.substr(dot + 1);
}

int VDThumbnailH264::stepOf(double fps, bool interlaced, int intervalMs) {
  // At 25 fps and 2000 ms, the step is 50 access units, or 100 when field-coded.
  const double step = (interlaced ? 2.0 : 1.0) * (fps * intervalMs) / 1000.0;
  // A step below one access unit would never move the next target on.
  if (!(step >= 1.0)) return 1;
  // The cap keeps the conversion within int range.
  if (step > 1e9) return 1000000000;
  return static_cast<int>(step);
}

int VDThumbnailH264::generateIntra(const char* name, int width, int height) {
  delete nalFilter;
  nalFilter = nullptr;
  // A null container gives a size length of 0, for a start-code stream.
  nalFilter = new VDFilterNALU(stream, container ? container->h264_naluSizeLength() : 0);
  // External SPS and PPS are added before any unit is read, so the first slices can refer to them.
  if (container && container->h264_hasExternalParameterSets()) {
    nalFilter->addParameterSet(container->h264_getExternalSPS());
    nalFilter->addParameterSet(container->h264_getExternalPPS());
  }
  startTimer(kTimerTotal);
  VDIntraStrip::Settings settings;
  settings.name = name;
  settings.width = width;
  settings.height = height;
  settings.count = count;
  settings.interval = interval;
  settings.skipDeblock = skipDeblock;
  settings.workers = workers;
  settings.observer = pictureObserver;
  int written = 0;
  {
    // The strip is scoped so that it is destroyed before the total timer stops, and its teardown
    // is counted.
    VDIntraStrip strip(nalFilter, std::move(settings), logger);
    written = strip.run();
  }
  stopTimer(kTimerTotal);
  reportTimers();
  return written;
}

int VDThumbnailH264::generateSequential(const char* name, int width, int height) {
  ScopedLock lock("THUMBNAIL", true);
  startTimer(kTimerTotal);
  // An interval of 0 would divide by zero below: every picture is a candidate.
  const int every = interval > 0 ? interval : 1;
  int written = 0;
  {
    VDDecoderH264 decoder(logger);
    if (skipDeblock) decoder.skipDeblocking = 1;
    // Decoding stops after the last frame that could be chosen. With interval 5 and count 4,
    // indices 0, 5, 10 and 15 are picked, and the limit is 20.
    decoder.frameLimit = every * count;
    decoder.init(stream, container);
    int index = 0;
    while (VDPicture* picture = decoder.getNextFrame()) {
      if (written > count) decoder.setError();
      if (written < count && index % every == 0) {
        startTimer(kTimerWrite);
        // Files are numbered by picture index, not by the count of images written, so index 10
        // gives "_10".
        const std::string file = interval > 0 ? imageName(name, index, true) : std::string(name);
        log("Thumbnail %s = %i", file.c_str(), picture->pictureNumber);
        if (pictureObserver) pictureObserver(*picture, index);
        VDJpegImage image(picture, width, height);
        // A failed save is logged and not counted, and the loop goes on to later pictures.
        if (image.saveJPEG(file.c_str())) {
          ++written;
        } else {
          log("Cannot write image %s", file.c_str());
        }
        stopTimer(kTimerWrite);
      }
      ++index;
    }
  }
  stopTimer(kTimerTotal);
  reportTimers();
  return written;
}

void VDThumbnailH264::writeRawYUV(const char* inputName, const char* outputName) {
  startTimer(kTimerTotal);
  VDDecoderH264 decoder(logger);
  decoder.frameLimit = 25;
  if (skipDeblock) decoder.skipDeblocking = 1;
  VDFileStream in(inputName, false);
  VDFileStreamOut out(outputName);
  in.open();
  try {
    out.open();
    decoder.init(&in, nullptr);
    while (VDPicture* picture = decoder.getNextFrame()) {
      // At most 540 / 270 rows, and never past the picture's own.
      const int w = static_cast<int>(picture->getWidth());
      // A 1088-line picture gives 540 luma rows and 270 rows of each chroma plane.
      const int lumaRows = picture->height < 540 ? picture->height : 540;
      const int chromaRows = picture->height / 2 < 270 ? picture->height / 2 : 270;
      for (int r = 0; r < lumaRows; ++r) out.writeBytes(w, picture->samples + static_cast<size_t>(r) * w);
      // The Cb plane is written first, then Cr, each at half the luma width.
      for (const int offset : {picture->lumaSize, picture->crOffset})
        for (int r = 0; r < chromaRows; ++r)
          out.writeBytes(w / 2, picture->samples + offset + static_cast<size_t>(r) * (w / 2));
    }
    out.close();
  } catch (...) {
    // The input is closed before the exception is passed on.
    in.close();
    throw;
  }
  in.close();
  stopTimer(kTimerTotal);
  if (logger) logger->printTimers();
}
