// Camera detection through libgphoto2, woken by udev's usb events.
#include "platform/imagecapture/GPhotoCameraSource.h"

#include <gphoto2/gphoto2.h>
#include <libudev.h>

#include "platform/foundation/SystemLog.h"

GPhotoCameraSource::GPhotoCameraSource() {
  udev_ = udev_new();
  // Without udev no monitor is made, so changeDescriptor answers -1 and cameras are listed only
  // when asked.
  if (!udev_) return;
  // The "udev" source sends events after udev's rules have run.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  // Only whole usb devices pass the filter, not their interfaces.
  if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    systemLog("Cannot watch usb events; cameras are listed at start only\n");
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
}

GPhotoCameraSource::~GPhotoCameraSource() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

int GPhotoCameraSource::changeDescriptor() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

// Every pending event is read and dropped until none is returned, so events already seen do not
// wake the watcher again.
void GPhotoCameraSource::acknowledgeChange() {
  if (!monitor_) return;
  while (struct udev_device* d = udev_monitor_receive_device(monitor_)) udev_device_unref(d);
}

bool GPhotoCameraSource::listCameras(std::vector<CameraId>& cameras) {
  // The output is cleared first, so a failed detection leaves it empty.
  cameras.clear();
  GPContext* context = gp_context_new();
  CameraList* list = nullptr;
  bool ok = gp_list_new(&list) == GP_OK;
  int result = ok ? gp_camera_autodetect(list, context) : GP_ERROR;
  if (result < GP_OK) {
    systemLog("Camera list failed: %d\n", result);
    ok = false;
  } else {
    for (int i = 0; i < gp_list_count(list); ++i) {
      const char* model = nullptr;
      const char* port = nullptr;
      // Each list item names the model and holds the port as its value; an item missing either is
      // skipped.
      if (gp_list_get_name(list, i, &model) == GP_OK && gp_list_get_value(list, i, &port) == GP_OK && model && port)
        cameras.push_back({QString::fromUtf8(model), QString::fromUtf8(port)});
    }
  }
  if (list) gp_list_free(list);
  gp_context_unref(context);
  return ok;
}
