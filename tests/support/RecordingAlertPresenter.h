#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/cocoa/AlertPresenter.h"

// Records every alert and answers from a queue of prepared responses (the
// first button, box off, once the queue is empty). Installs itself for its
// lifetime.
class RecordingAlertPresenter : public AlertPresenter {
 public:
  RecordingAlertPresenter() { AlertPresenter::install(this); }
  ~RecordingAlertPresenter() override { AlertPresenter::install(nullptr); }

  AlertResponse runModal(const AlertRequest& request) override {
    std::lock_guard guard(lock_);
    alerts_.push_back(request);
    if (responses_.empty()) return AlertResponse{};
    AlertResponse response = responses_.front();
    responses_.pop_front();
    return response;
  }

  void answer(int buttonIndex, bool suppressionChecked = false) {
    std::lock_guard guard(lock_);
    responses_.push_back(AlertResponse{buttonIndex, suppressionChecked});
  }
  std::vector<AlertRequest> alerts() const {
    std::lock_guard guard(lock_);
    return alerts_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<AlertRequest> alerts_;
  std::deque<AlertResponse> responses_;
};
