// The camera session holder the application never starts.
#include "src/project/src/devices/ImageCaptureManager.h"

#include "platform/foundation/SystemLog.h"

void ImageCaptureManager::setupImageCaptureManager() {
  systemLog("setupImageCaptureManager Start ...\n");
  (void)mSessionID;
  systemLog("setupImageCaptureManager Done\n");
}
