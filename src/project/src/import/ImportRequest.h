#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "src/project/src/import/ImportFileResult.h"
#include "src/project/src/import/ImportProgress.h"
#include "src/project/src/records/OrraMedia.h"

// What an import takes: the gathered candidates to import, the new event's
// name, copies or files left in place, and the files the gathering left out
// (listed again with the import's own failures).
struct ImportRequest {
  QList<std::shared_ptr<OrraMedia>> media;
  QString eventName;
  bool copyContent = false;
  bool batchMode = false;
  bool inDeviceImportMode = false;
  std::optional<int> batchIndex;  // a batch import's number, carried by every notification
  QList<ImportFileResult> notImported;
  // Called on the import's thread with each step.
  std::function<void(const ImportProgress&)> progress;
};
