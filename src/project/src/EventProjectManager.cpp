// Titles, library folders and poster items of events and projects.
#include "src/project/src/EventProjectManager.h"

#include <QDir>
#include <QFileInfo>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/LibraryPaths.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraProject.h"
#include "src/project/src/OrraThumbnail.h"

namespace {

// Tries the title itself first, then appends _2, _3, … to the original title (not to the last
// candidate) until exists answers false. For example, with "Trip" and "Trip_2" taken, it answers
// "Trip_3". The loop has no upper bound.
QString uniqueTitle(const QString& title, bool (*exists)(const QString&)) {
  QString candidate = title;
  for (int n = 2; exists(candidate); ++n) candidate = title + '_' + QString::number(n);
  return candidate;
}

// An unset or null id gives no thumbnail without a lookup. Otherwise the id is read as an int
// primary key, and the answer is whatever findByPK answers for it.
std::shared_ptr<OrraThumbnail> posterOf(const QVariant& posterThumbnailId) {
  if (!posterThumbnailId.isValid() || posterThumbnailId.isNull()) return nullptr;
  return OrraThumbnail::findByPK(posterThumbnailId.toInt());
}

}  // namespace

QString EventProjectManager::determineNewEventTitle(const QString& title) {
  return uniqueTitle(title, &OrraEvent::doesEventTitleExist);
}

QString EventProjectManager::determineNewProjectTitle(const QString& title) {
  return uniqueTitle(title, &OrraProject::doesProjectTitleExist);
}

// The suffix is tried once, not counted up: a third import of the same id reuses the _02 path.
// QDir().mkpath also creates any missing parent folders, such as Library below the base.
QString EventProjectManager::createEventArea(OrraEvent& event) {
  QString path = LibraryPaths::addLibraryBaseArea(QString(), event.orraEventId());
  systemLog("Creating Event area <%s> \n", qPrintable(path));
  if (QFileInfo::exists(path)) {
    path += "_02";
    systemLog(" Event area <%s> already exists. Trying ... \n", qPrintable(path));
    if (QFileInfo::exists(path)) return path;
  }
  QDir().mkpath(path);
  return path;
}

// reserve(10) only sets the starting capacity; the list grows past it. Dates are copied from the
// event as stored. An event without a media list counts 0 media. The thumbnail is set even when
// posterOf answers null.
QList<std::shared_ptr<OrraMediaPoster>> EventProjectManager::buildSummaryEventMedia() {
  QList<std::shared_ptr<OrraMediaPoster>> items;
  items.reserve(10);
  for (const auto& event : OrraEvent::allObjects()) {
    auto poster = std::make_shared<OrraMediaPoster>();
    poster->setTitle(event->title());
    poster->forId = event->orraEventId();
    poster->forEvent = true;
    poster->dateTo = event->dateTo();
    poster->dateFrom = event->dateFrom();
    poster->numberMedia = event->medialist() ? static_cast<int>(event->medialist()->size()) : 0;
    poster->setOrraThumbnail(posterOf(event->posterThumbnailId()));
    items.push_back(std::move(poster));
  }
  return items;
}

// Projects have no date range: dateFrom carries the creation date and dateTo stays at the item's
// default. The thumbnail is set only when one is found, so a project without a poster keeps the
// item's own default.
QList<std::shared_ptr<OrraMediaPoster>> EventProjectManager::buildSummaryProjectMedia() {
  QList<std::shared_ptr<OrraMediaPoster>> items;
  items.reserve(10);
  for (const auto& project : OrraProject::allObjects()) {
    auto poster = std::make_shared<OrraMediaPoster>();
    poster->setTitle(project->title());
    poster->forId = project->orraProjectId();
    poster->dateFrom = project->dateCreated();
    poster->numberMedia = project->medialist() ? static_cast<int>(project->medialist()->size()) : 0;
    poster->forEvent = false;
    if (auto thumbnail = posterOf(project->posterThumbnailId())) poster->setOrraThumbnail(thumbnail);
    items.push_back(std::move(poster));
  }
  return items;
}
