// Scales a decoded picture into an RGB bitmap and saves it as JPEG.
#include "videotools/api/VDJpegImage.h"

#include <FreeImage.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDTemporaryFile.h"
#include "videotools/h264/VDPicture.h"

namespace {

// Shared by every image in the process, so the library is set up at most once however many images
// or threads make them.
std::once_flag initialised;

void initialiseLibrary() {
  // The teardown is registered inside the once-only block, so it is registered once and runs at
  // process exit.
  std::call_once(initialised, [] {
    FreeImage_Initialise(FALSE);
    std::atexit([] { FreeImage_DeInitialise(); });
  });
}

// Clamps to 0..255 and drops the fraction: 254.9 gives 254, -3.2 gives 0, 300 gives 255.
unsigned char toByte(double v) {
  if (v >= 255.0) return 255;
  if (v <= 0.0) return 0;
  return static_cast<unsigned char>(v);
}

}  // namespace

// Traced through the equations, Y=16 with Cb=Cr=128 lands within 0.001 of zero on each channel
// (black), and Y=235 with the same chroma gives 255 on each (white).
void VDJpegImage::yuvToRGB(unsigned char Y, unsigned char Cb, unsigned char Cr, unsigned char rgb[3]) {
  const double y = Y, cb = Cb, cr = Cr;
  rgb[0] = toByte((298.082 * y + 408.583 * cr) * 0.00390625 - 222.921);
  rgb[1] = toByte(135.576 + (298.082 * y - 100.291 * cb - 208.12 * cr) * 0.00390625);
  rgb[2] = toByte((298.082 * y + 516.412 * cb) * 0.00390625 - 276.836);
}

// A width or height of zero or below leaves the bitmap null, so setPixel does nothing and
// encodeJPEG returns false.
VDJpegImage::VDJpegImage(int width, int height) {
  initialiseLibrary();
  if (width > 0 && height > 0) bitmap = FreeImage_Allocate(width, height, 24, 0, 0, 0);
}

// The picture must not be null. An empty picture or one without samples returns with no bitmap.
VDJpegImage::VDJpegImage(VDPicture* picture, int width, int height) {
  initialiseLibrary();
  const int pictureWidth = static_cast<int>(picture->getWidth());
  const int pictureHeight = picture->height;
  if (pictureWidth <= 0 || pictureHeight <= 0 || picture->samples == nullptr) return;
  // Width 0 as well: the native thumbnail asks for the picture's own width that way.
  const int outWidth = width <= 0 ? pictureWidth : width;
  const int sourceHeight = pictureHeight == 1088 ? 1080 : pictureHeight == 544 ? 540 : pictureHeight;
  // Only a negative height keeps the source height. A height of 0 makes outHeight 0, and the check
  // below returns with no bitmap.
  const int outHeight = height < 0 ? sourceHeight : height;
  if (outWidth <= 0 || outHeight <= 0) return;
  // Source lines per output line. For 1080 visible lines scaled to 270, the step is 4.
  const double verticalStep = static_cast<double>(sourceHeight) / outHeight;
  const double horizontalStep = static_cast<double>(pictureWidth) / outWidth;
  bitmap = FreeImage_Allocate(outWidth, outHeight, 24, 0, 0, 0);
  if (bitmap == nullptr) return;

  // Rows are stepped by the buffer's real width; an output larger than the
  // picture clamps to its last column and row.
  std::vector<int> columns(static_cast<size_t>(outWidth));
  for (int x = 0; x < outWidth; ++x) {
    // Adding 0.5 before truncating picks the nearest source column. A 1920-wide picture scaled to
    // 160 has a step of 12, so column 159 maps to 1908.5, which becomes 1908.
    const int sx = static_cast<int>(horizontalStep * x + 0.5);
    columns[static_cast<size_t>(x)] = sx < pictureWidth ? sx : pictureWidth - 1;
  }
  const unsigned char* luma = picture->samples;
  const unsigned char* cbPlane = picture->samples + picture->lumaSize;
  const unsigned char* crPlane = picture->samples + picture->crOffset;
  // The chroma planes are half width and half height, so sy/2 and sx/2 pick the sample shared by
  // each 2x2 block of luma.
  const int chromaStride = pictureWidth / 2;
  for (int y = 0; y < outHeight; ++y) {
    int sy = static_cast<int>(verticalStep * y + 0.5);
    if (sy >= pictureHeight) sy = pictureHeight - 1;
    const unsigned char* lumaRow = luma + static_cast<size_t>(sy) * pictureWidth;
    const unsigned char* cbRow = cbPlane + static_cast<size_t>(sy / 2) * chromaStride;
    const unsigned char* crRow = crPlane + static_cast<size_t>(sy / 2) * chromaStride;
    // The bitmap stores its bottom row first, so output row y goes to scanline outHeight-1-y and
    // the image stays upright.
    BYTE* line = FreeImage_GetScanLine(bitmap, outHeight - 1 - y);
    for (int x = 0; x < outWidth; ++x) {
      const int sx = columns[static_cast<size_t>(x)];
      unsigned char rgb[3];
      yuvToRGB(lumaRow[sx], cbRow[sx / 2], crRow[sx / 2], rgb);
      BYTE* pixel = line + 3 * x;
      // The FI_RGBA offsets follow the library's byte order for the platform, so each channel
      // lands in its own byte.
      pixel[FI_RGBA_RED] = rgb[0];
      pixel[FI_RGBA_GREEN] = rgb[1];
      pixel[FI_RGBA_BLUE] = rgb[2];
    }
  }
}

// The bitmap belongs to this object alone, since copying is deleted, so it is unloaded exactly
// once.
VDJpegImage::~VDJpegImage() {
  if (bitmap != nullptr) FreeImage_Unload(bitmap);
}

void VDJpegImage::setPixelYUV(unsigned x, unsigned y, unsigned char Y, unsigned char Cb, unsigned char Cr) {
  unsigned char rgb[3];
  yuvToRGB(Y, Cb, Cr, rgb);
  setPixel(x, y, rgb[0], rgb[1], rgb[2]);
}

void VDJpegImage::setPixel(unsigned x, unsigned y, unsigned char red, unsigned char green, unsigned char blue) {
  // Without a bitmap, this does nothing.
  if (bitmap == nullptr) return;
  RGBQUAD colour{};
  colour.rgbRed = red;
  colour.rgbGreen = green;
  colour.rgbBlue = blue;
  FreeImage_SetPixelColor(bitmap, x, y, &colour);
}

bool VDJpegImage::saveJPEG(const char* name) {
  std::vector<unsigned char> bytes;
  // If encoding fails, nothing is written, because the write is short-circuited.
  return encodeJPEG(&bytes) && writeFile(name, bytes);
}

// Encoded in memory: the library would open a file name itself, following
// whatever was planted there.
bool VDJpegImage::encodeJPEG(std::vector<unsigned char>* out) const {
  // The output is cleared first, so any failure leaves it empty.
  out->clear();
  if (bitmap == nullptr) return false;
  FIMEMORY* memory = FreeImage_OpenMemory();
  if (memory == nullptr) return false;
  BYTE* data = nullptr;
  DWORD size = 0;
  const bool encoded = FreeImage_SaveToMemory(FIF_JPEG, bitmap, memory, 0) &&
                       FreeImage_AcquireMemory(memory, &data, &size) && size > 0;
  // The data points into the memory stream, so it is copied before CloseMemory releases that
  // stream.
  if (encoded) out->assign(data, data + size);
  FreeImage_CloseMemory(memory);
  return encoded;
}

bool VDJpegImage::writeFile(const char* name, const std::vector<unsigned char>& bytes) {
  // Empty bytes are refused, so an empty image file is never put in place.
  if (name == nullptr || name[0] == '\0' || bytes.empty()) return false;
  std::string temporary;
  // The temporary name is built from the final one, so it lies in the same folder and the rename
  // never crosses file systems.
  const int fd = VDTemporaryFile::create(std::string(name) + ".", ".tmp", temporary);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. A write of zero bytes counts as a failure, so the loop
    // cannot spin.
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote > 0;
    if (written) done += static_cast<size_t>(wrote);
  }
  // An error reported by close also fails the write, since buffered data may only fail there.
  if (fd >= 0 && ::close(fd) != 0) written = false;
  // A link planted under the final name is replaced, never written through.
  if (written && std::rename(temporary.c_str(), name) == 0) return true;
  // Once the temporary file exists, it is removed on any failure, rename failures included.
  if (fd >= 0) unlink(temporary.c_str());
  return false;
}

bool jpegFromYUVFile(const char* jpegName, const char* yuvName, int width, int height, int frameIndex) {
  // The limits keep the frame size within int: 16384*16384*3/2 is 402653184.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || frameIndex < 0)
    throw VDException("Illegal picture size");
  // A 4:2:0 frame is a full luma plane plus two quarter-size chroma planes. At 1920x1080 that is
  // 3110400 bytes.
  const int frameSize = width * height * 3 / 2;
  std::vector<unsigned char> frame(static_cast<size_t>(frameSize));
  VDFileStream in(yuvName, false);
  in.open();
  // The offset is computed in 64 bits, so a large frame index does not overflow.
  in.seekAbsolute(static_cast<unsigned long long>(frameIndex) * static_cast<unsigned long long>(frameSize));
  const int got = in.readBytes(frameSize, frame.data());
  in.close();
  if (got != frameSize) throw VDException("Cannot read YUV frame");
  return jpegFromYUVBuffer(jpegName, frame.data(), width, height);
}

bool jpegFromYUVBuffer(const char* jpegName, unsigned char* yuv, int width, int height) {
  VDPicture picture(width, height, yuv);
  VDJpegImage image(&picture, -1, -1);
  return image.saveJPEG(jpegName);
}
