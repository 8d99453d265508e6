#pragma once

#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

#include "src/project/src/import/ImportFileResult.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraMedia.h"

// The candidates a gathering found, sorted by file date, and the supported
// files it left out with why.
struct GatherResult {
  QList<std::shared_ptr<OrraMedia>> media;
  QList<ImportFileResult> notImported;
  QStringList paths;  // what the request named
  int hiddenCount = 0;  // files hidden from the candidates
  bool batchMode = false;
  std::shared_ptr<OrraDevice> device;
  std::optional<int> batchIndex;
};
