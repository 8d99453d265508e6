// The process's alert presenter, and the headless answer when none is installed.
#include "platform/cocoa/AlertPresenter.h"

#include <atomic>

#include "platform/foundation/SystemLog.h"

namespace {

std::atomic<AlertPresenter*> gPresenter{nullptr};

}  // namespace

void AlertPresenter::install(AlertPresenter* presenter) { gPresenter.store(presenter); }

AlertPresenter* AlertPresenter::installed() { return gPresenter.load(); }

AlertResponse AlertPresenter::present(const AlertRequest& request) {
  if (AlertPresenter* presenter = gPresenter.load()) return presenter->runModal(request);
  systemLog("Alert (no presenter): %s %s\n", qPrintable(request.message), qPrintable(request.informativeText));
  return AlertResponse{};
}
