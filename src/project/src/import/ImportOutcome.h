#pragma once

#include <QList>
#include <memory>
#include <optional>

#include "src/project/src/import/ImportFileResult.h"
#include "src/project/src/records/OrraEvent.h"

// How an import ended: refused for want of room (nothing saved), or the new
// events with a result per file (the gathering's left-out files first).
struct ImportOutcome {
  bool refused = false;
  bool batchMode = false;
  std::optional<int> batchIndex;  // a batch import's number, carried back
  QList<std::shared_ptr<OrraEvent>> events;
  QList<ImportFileResult> files;

  QList<ImportFileResult> failures() const {
    QList<ImportFileResult> out;
    for (const ImportFileResult& f : files)
      if (!f.imported()) out.append(f);
    return out;
  }
};
