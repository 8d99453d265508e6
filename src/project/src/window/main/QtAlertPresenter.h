#pragma once

#include "platform/cocoa/AlertPresenter.h"

// Shows the library layer's alerts as modal message boxes on the main
// thread; a caller on another thread waits for the answer.
class QtAlertPresenter : public AlertPresenter {
 public:
  AlertResponse runModal(const AlertRequest& request) override;
};
