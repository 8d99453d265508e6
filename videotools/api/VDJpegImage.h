#pragma once

#include <vector>

struct FIBITMAP;
class VDPicture;

// One decoded picture as a 24-bit RGB bitmap of a requested size, saved as
// JPEG. Each output pixel copies the nearest source sample (no filtering);
// 1088- and 544-line pictures lose their last 8 / 4 lines.
class VDJpegImage {
 public:
  // An empty bitmap of that size.
  VDJpegImage(int width, int height);
  // A width of 0 or below keeps the picture's width, a negative height its
  // visible height.
  VDJpegImage(VDPicture* picture, int width, int height);
  ~VDJpegImage();
  VDJpegImage(const VDJpegImage&) = delete;
  VDJpegImage& operator=(const VDJpegImage&) = delete;

  // Writes under a temporary name in the same folder ("<name>.<random>.tmp",
  // made exclusively) and renames it into place, so readers never see half
  // a file. False when nothing was written.
  bool saveJPEG(const char* name);
  // The JPEG bytes saveJPEG writes; false (and nothing) without a bitmap.
  bool encodeJPEG(std::vector<unsigned char>* out) const;
  // Writes the bytes as saveJPEG does: a temporary name, then renamed.
  static bool writeFile(const char* name, const std::vector<unsigned char>& bytes);
  // y counts from the bottom row, as the bitmap stores them.
  void setPixelYUV(unsigned x, unsigned y, unsigned char Y, unsigned char Cb, unsigned char Cr);
  void setPixel(unsigned x, unsigned y, unsigned char red, unsigned char green, unsigned char blue);
  bool isAllocated() const { return bitmap != nullptr; }
  FIBITMAP* getBitmap() const { return bitmap; }

  // The colour equations of every poster and filmstrip frame.
  static void yuvToRGB(unsigned char Y, unsigned char Cb, unsigned char Cr, unsigned char rgb[3]);

 private:
  FIBITMAP* bitmap = nullptr;
};

// One frame of a raw planar 4:2:0 file, or of a buffer, as a JPEG at the
// frame's own size; false when nothing was written.
bool jpegFromYUVFile(const char* jpegName, const char* yuvName, int width, int height, int frameIndex);
bool jpegFromYUVBuffer(const char* jpegName, unsigned char* yuv, int width, int height);
