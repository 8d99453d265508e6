// Decodes a stream with the toolkit's decoder and writes each frame as cropped planar 4:2:0.
#include "videotools/h264/VDMyDecoderH264.h"

#include <memory>

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDPicture.h"

VDMyDecoderH264::VDMyDecoderH264(VDByteStream* in, VDByteStreamOut* out, VDLogger* sink)
    : VDLogging(sink), input(in), output(out) {}

VDMyDecoderH264::~VDMyDecoderH264() = default;

void VDMyDecoderH264::writeFrame(VDByteStreamOut* out, const uint8_t* samples, int width, int height, int cropLeft,
                                 int cropRight, int cropTop, int cropBottom) {
  // Visible size after cropping. For example, width 1920, height 1088 and cropBottom 8 give
  // 1920x1080; a crop that leaves no row or column is refused before anything is written.
  const int w = width - cropLeft - cropRight, h = height - cropTop - cropBottom;
  if (w <= 0 || h <= 0) throw VDException("Cropping leaves no picture");
  // Rows are written one at a time because a horizontal crop makes the visible rows
  // non-contiguous; row y starts (cropTop + y) * width + cropLeft bytes into the luma plane.
  for (int y = 0; y < h; ++y) out->writeBytes(w, samples + size_t(cropTop + y) * width + cropLeft);
  const size_t lumaSize = size_t(width) * height;
  for (int c = 0; c < 2; ++c) {
    // Cb follows the luma plane and Cr follows Cb, each a quarter of the luma size; crop offsets
    // are halved for the half-size chroma planes.
    const uint8_t* plane = samples + lumaSize + c * (lumaSize / 4);
    for (int y = 0; y < h / 2; ++y) out->writeBytes(w / 2, plane + size_t(cropTop / 2 + y) * (width / 2) + cropLeft / 2);
  }
}

bool VDMyDecoderH264::writePicture(VDPicture* picture, VDByteStreamOut* out) {
  if (picture->samples == nullptr) throw VDException("Picture without samples");
  // A nonzero structure marks a single field (1 bottom, 2 top, as VDPicture::addSlice sets it); it
  // is logged and skipped.
  if (picture->structure != 0) {
    log("Field %i without its pair not written", picture->pictureNumber);
    return false;
  }
  writeFrame(out, picture->samples, picture->width, picture->height, picture->cropLeft, picture->cropRight,
             picture->cropTop, picture->cropBottom);
  return true;
}

bool VDMyDecoderH264::decode() {
  // Timer 0 spans the whole decode and is stopped before the timers are printed.
  if (logger) logger->startTimer(0);
  std::unique_ptr<VDDecoderH264> decoder(new VDDecoderH264(logger));
  decoder->frameLimit = frameLimit;
  // Both streams are opened outside the try, so an open failure leaves before any close below
  // runs.
  input->open();
  output->open();
  bool ok = false;
  // ok becomes true only if every frame up to the decoder's null result is written without an
  // exception.
  try {
    decoder->init(input, nullptr);
    while (VDPicture* picture = decoder->getNextFrame()) writePicture(picture, output);
    ok = true;
  } catch (const VDException& e) {
    log("Exception: %s", e.getText());
  } catch (...) {
    log("Unknown Exception");
  }
  decoder.reset();  // stops and joins the decoder's threads before the streams close
  // A failing close makes the result false; its message is logged only after a successful decode,
  // because a failed decode has already logged its own exception.
  try {
    output->close();
  } catch (const VDException& e) {
    if (ok) log("Exception: %s", e.getText());
    ok = false;
  }
  input->close();
  if (ok) log("Success\n");
  if (logger) {
    logger->stopTimer(0);
    // Only timers that have a non-empty name in kDecoderTimerNames get a label before printing.
    for (int i = 0; i < VDLogger::kTimerCount; ++i)
      if (kDecoderTimerNames[i][0] != '\0') logger->setString(i, kDecoderTimerNames[i]);
    logger->printTimers();
  }
  return ok;
}
