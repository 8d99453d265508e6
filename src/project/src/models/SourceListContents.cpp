// The source list's event and project nodes, read from the library.
#include "src/project/src/models/SourceListContents.h"

#include <algorithm>

#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraProject.h"

// Reads only the event and project rows. A row with an invalid key or a null title is skipped, but
// an empty, non-null title is kept. Stable sorting keeps the store's order among nodes of equal
// date.
SourceListContents::Lists SourceListContents::read() {
  // The rows alone: reading every event's media here cost a set of queries
  // per event.
  Lists lists;
  for (const auto& event : OrraEvent::allRows()) {
    QVariant id = event->orraEventId();
    if (!id.isValid() || event->title().isNull()) continue;
    // An event node's address is its base location; only the event flag is set, and it carries its
    // online state.
    lists.events.append(TreeAdditionObj(event->baseLocation(), event->title(), false, true, false, event->isOnline(),
                                        id, event->dateFrom(), QIcon()));
  }
  for (const auto& project : OrraProject::allRows()) {
    QVariant id = project->orraProjectId();
    if (!id.isValid() || project->title().isNull()) continue;
    // A project node's address is its key written as a decimal number, and it is never marked
    // online.
    lists.projects.append(TreeAdditionObj(QString::number(id.toLongLong()), project->title(), false, false, true,
                                          false, id, project->dateCreated(), QIcon()));
  }
  auto byDate = [](const TreeAdditionObj& a, const TreeAdditionObj& b) { return a.nodeDate() < b.nodeDate(); };
  std::stable_sort(lists.events.begin(), lists.events.end(), byDate);
  std::stable_sort(lists.projects.begin(), lists.projects.end(), byDate);
  return lists;
}

bool SourceListContents::eventOnline(int key) {
  // A missing event yields a null result, so it answers false instead of being dereferenced.
  auto event = OrraEvent::findByPK(key);
  return event && event->isOnline();
}
