#pragma once

#include "platform/imagecapture/CameraSource.h"

struct udev;
struct udev_monitor;

// The cameras libgphoto2 detects on the system's ports, listed again when
// udev reports a "usb" event.
class GPhotoCameraSource : public CameraSource {
 public:
  GPhotoCameraSource();
  ~GPhotoCameraSource() override;
  GPhotoCameraSource(const GPhotoCameraSource&) = delete;
  GPhotoCameraSource& operator=(const GPhotoCameraSource&) = delete;

  bool listCameras(std::vector<CameraId>& cameras) override;
  int changeDescriptor() const override;
  void acknowledgeChange() override;

 private:
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
};
