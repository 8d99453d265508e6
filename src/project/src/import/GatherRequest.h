#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "src/project/src/import/ImportProgress.h"
#include "src/project/src/devices/OrraDevice.h"

// What a gathering looks through: paths (a camera's own list when the
// device is one), for a batch or the window.
struct GatherRequest {
  QStringList paths;
  bool batchMode = false;
  std::shared_ptr<OrraDevice> device;  // optional
  std::optional<int> batchIndex;       // a batch import's number, carried back
  // Called on the gathering's thread with each step.
  std::function<void(const ImportProgress&)> progress;
};
