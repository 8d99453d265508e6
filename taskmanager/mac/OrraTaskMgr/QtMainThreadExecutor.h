#pragma once

#include "taskmanager/mac/OrraTaskMgr/MainThreadExecutor.h"

// Posts to the Qt application object's event queue; without an application
// object the work is dropped.
class QtMainThreadExecutor : public MainThreadExecutor {
 public:
  void post(std::function<void()> work) override;
};
