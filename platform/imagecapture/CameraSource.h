#pragma once

#include <QString>
#include <vector>

// A camera the camera library can reach: its model as the library names it
// and the port it sits on ("usb:001,004", "disk:/path" ...).
struct CameraId {
  QString model;
  QString port;
  bool operator==(const CameraId& o) const { return model == o.model && port == o.port; }
  bool operator<(const CameraId& o) const { return model < o.model || (model == o.model && port < o.port); }
};

// Where device detection learns which cameras are connected.
class CameraSource {
 public:
  virtual ~CameraSource() = default;
  // Answers false when the list could not be made.
  virtual bool listCameras(std::vector<CameraId>& cameras) = 0;
  // A descriptor that poll() reports readable when cameras may have come or
  // gone (hot-plug events); -1 when the source cannot tell.
  virtual int changeDescriptor() const { return -1; }
  // Consumes the pending events after a wake-up.
  virtual void acknowledgeChange() {}
};

// A fixed list: cameras configured by hand, or the tests' folder cameras.
class FixedCameraSource : public CameraSource {
 public:
  explicit FixedCameraSource(std::vector<CameraId> cameras = {}) : cameras_(std::move(cameras)) {}
  bool listCameras(std::vector<CameraId>& cameras) override {
    cameras = cameras_;
    return true;
  }
  void setCameras(std::vector<CameraId> cameras) { cameras_ = std::move(cameras); }

 private:
  std::vector<CameraId> cameras_;
};
