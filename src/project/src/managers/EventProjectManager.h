#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

#include "src/project/src/posters/OrraMediaPoster.h"

class OrraEvent;

// Unique titles for new events and projects, an event's library folder, the
// poster items that show the whole Events or Projects library, and the
// changes the window asks of events and projects: creating them and moving
// media between them. Each change is one transaction of the store; a change
// that fails leaves the library and the files as they were.
class EventProjectManager {
 public:
  // What became of a change.
  enum class Outcome {
    Done,
    TitleTaken,    // a new event or project: an event or project has the title
    NotFound,      // an event or project of the request is not stored
    FileNotMoved,  // a media file could not be moved to the target event's folder
    NotSaved,      // the library refused a write; the store has told the user
  };

  // A new event or project: what its source-list node shows.
  struct Created {
    Outcome outcome = Outcome::NotSaved;
    QString location;  // an event's folder, a project's key as text
    QVariant key;
    bool isOnline = false;
    QDateTime date;  // an event's dateFrom, a project's dateCreated
  };

  // A new internal event with its library folder, or a new project, titled
  // title; TitleTaken when a stored one has the title, ignoring case.
  static Created createEvent(const QString& title);
  static Created createProject(const QString& title);

  // A new title for a stored event or project. An event's is refused when an
  // event has exactly that title, a project's when a project has it in any
  // case.
  static Outcome renameEvent(int key, const QString& title);
  static Outcome renameProject(int key, const QString& title);

  // Moves media (by key) from one event to another: each media file goes to
  // the target's folder when the folders differ, then the media and both
  // events are saved. One media at a time, in order, each as a whole: the
  // first failure stops the move with that media where it was (files and
  // records); the media before it stay moved.
  static Outcome moveMediaToEvent(int sourceEventKey, int targetEventKey, const QList<int>& mediaKeys);
  // Adds media (by key) of an event (or of a project) to a project; the
  // media stay where they are.
  static Outcome addMediaToProject(bool fromEvent, int sourceKey, int targetProjectKey, const QList<int>& mediaKeys);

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
