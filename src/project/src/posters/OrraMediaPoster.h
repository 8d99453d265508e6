#pragma once

#include <QDateTime>
#include <QVariant>

#include "src/project/src/records/OrraMedia.h"

// A media item that is never saved: it stands for a whole event or project
// in the browser's poster view.
class OrraMediaPoster : public OrraMedia {
 public:
  // The primary key of the event or project.
  QVariant forId;
  bool forEvent = false;
  int numberMedia = 0;
  QDateTime dateFrom;
  QDateTime dateTo;
};
