// Hands the library layer's numbered errors to the panel the window layer installs.
#include "src/project/src/base/ErrorPanel.h"

#include <mutex>
#include <set>

#include "platform/cocoa/MainThread.h"
#include "platform/foundation/SystemLog.h"

namespace {
std::mutex gLock;
ErrorPanel::Presenter& presenter() {
  static ErrorPanel::Presenter p;
  return p;
}
// Codes posted and not yet dismissed.
std::set<int>& pending() {
  static std::set<int> codes;
  return codes;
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

void ErrorPanel::post(int code) {
  {
    std::lock_guard guard(gLock);
    if (!pending().insert(code).second) {
      systemLog("Error panel code %d (already up)\n", code);
      return;
    }
  }
  MainThread::post([code] {
    show(code);
    std::lock_guard guard(gLock);
    pending().erase(code);
  });
}
