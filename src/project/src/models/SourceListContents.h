#pragma once

#include <QList>

#include "src/project/src/models/TreeAdditionObj.h"

// The events and projects the source list shows, read from the library
// without their media (a node needs none; an event's media are read when it
// is selected): every event and project with a key and a title, each
// section by its nodes' dates, an event with its folder's online state. It
// reads the store and the disk: call it off the main thread.
class SourceListContents {
 public:
  struct Lists {
    QList<TreeAdditionObj> events;
    QList<TreeAdditionObj> projects;
  };
  static Lists read();
  // Whether the event's folder is there; false for an event that is gone.
  static bool eventOnline(int key);
};
