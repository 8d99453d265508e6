#pragma once

// Holds what a camera-library session needs; nothing creates it.
class ImageCaptureManager {
 public:
  void setupImageCaptureManager();

 private:
  int mSessionID = 0;
};
