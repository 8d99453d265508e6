// Hands the library layer's numbered errors to the panel the window layer installs.
#include "src/project/src/ErrorPanel.h"

#include <mutex>

#include "platform/foundation/SystemLog.h"

namespace {
std::mutex gLock;
ErrorPanel::Presenter& presenter() {
  static ErrorPanel::Presenter p;
  return p;
}
}  // namespace

void ErrorPanel::install(Presenter p) {
  std::lock_guard guard(gLock);
  presenter() = std::move(p);
}

void ErrorPanel::show(int code) {
  Presenter p;
  {
    std::lock_guard guard(gLock);
    p = presenter();
  }
  systemLog("Error panel code %d\n", code);
  if (p) p(code);
}
