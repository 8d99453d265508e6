// The check for a display before the widget application starts.
#include "src/project/src/window/main/AppLaunch.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// ":N" or ":N.S" is a local X server, listening on /tmp/.X11-unix/XN.
bool localXServerRuns(const std::string& display) {
  if (display.empty() || display[0] != ':') return true;  // remote or unusual: let Qt try
  std::string number = display.substr(1, display.find('.') == std::string::npos ? std::string::npos
                                                                                 : display.find('.') - 1);
  return access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0;
}

}  // namespace

bool displayAvailable() {
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return true;
  const char* display = getenv("DISPLAY");
  return display && *display && localXServerRuns(display);
}
