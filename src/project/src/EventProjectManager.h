#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "src/project/src/OrraMediaPoster.h"

class OrraEvent;

// Unique titles for new events and projects, an event's library folder, and
// the poster items that show the whole Events or Projects library.
class EventProjectManager {
 public:
  // The wanted title when no stored event has it (compared ignoring case),
  // else title_2, title_3, ...
  static QString determineNewEventTitle(const QString& title);
  static QString determineNewProjectTitle(const QString& title);
  // Creates <base>/Library/<event id> (or <id>_02 when that exists) and
  // answers its path; when both exist nothing is created and the _02 path is
  // answered.
  static QString createEventArea(OrraEvent& event);
  // One poster item per stored event / project, in the store's order.
  static QList<std::shared_ptr<OrraMediaPoster>> buildSummaryEventMedia();
  static QList<std::shared_ptr<OrraMediaPoster>> buildSummaryProjectMedia();
};
