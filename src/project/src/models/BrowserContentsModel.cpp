// What the media area shows for a source-list node or a search, read from the library.
#include "src/project/src/models/BrowserContentsModel.h"

#include <QSet>
#include <algorithm>

#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/search/MediaSearch.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/models/ImageBrowserModel.h"

namespace {

// This is the same test ImageBrowserItem::complete uses for its movie badge.
bool isMovieFile(const QString& fileName) { return FileKinds::isAVCHD(fileName) || FileKinds::isQuicktime(fileName); }

}  // namespace

// The type strings are the ones Utilities::nodeType gives, so device nodes return empty contents.
// Library sections are recognised by their location text, not by a key.
BrowserContentsModel::NodeContents BrowserContentsModel::forNode(const SourceListNode& node) {
  NodeContents contents;
  const bool events = node.nodeType == "Event";
  if (!events && node.nodeType != "Project") return contents;
  if (node.urlString == (events ? "EVENTS LIBRARY" : "PROJECTS LIBRARY")) {
    contents.posters = true;
    MediaList posters;
    for (const auto& p : events ? EventProjectManager::buildSummaryEventMedia()
                                : EventProjectManager::buildSummaryProjectMedia())
      posters.append(p);
    // Totals are worked out only for the events library, not the projects library.
    if (events) contents.summary = Utilities::summaryDatabaseInfo(OrraEvent::allObjects());
    contents.items = ImageBrowserModel::prepareItems(posters, true);
    return contents;
  }
  // A key that is not a number reads as 0, and the node gets empty contents.
  const int key = node.orraId.toInt();
  if (key <= 0) return contents;
  if (events) {
    contents.event = OrraEvent::findByPK(key);
    if (contents.event) {
      // The media are reloaded first, so the list shows the store as it is now, not a cached list.
      contents.event->reloadMedia();
      contents.list = contents.event->medialist();
    }
  } else if (auto project = OrraProject::findByPK(key)) {
    contents.list = project->medialist();
  }
  const MediaList list = contents.list.value_or(MediaList());
  // Null entries are skipped, and a missing list counts as empty.
  contents.anyMovie =
      std::any_of(list.begin(), list.end(), [](const auto& m) { return m && isMovieFile(m->fileName()); });
  // The files are looked for once the items are up.
  contents.items = ImageBrowserModel::prepareItems(list, false, false);
  return contents;
}

// Example: "" gives Cleared, "a" gives Empty, "ab" gives Keep, and "abc" or anything longer gives
// Search.
BrowserContentsModel::SearchStep BrowserContentsModel::searchStep(const QString& text) {
  if (text.isEmpty()) return SearchStep::Cleared;
  if (text.size() < 2) return SearchStep::Empty;
  return text.size() == 2 ? SearchStep::Keep : SearchStep::Search;
}

std::optional<BrowserContentsModel::Search> BrowserContentsModel::search(int category,
                                                                         const std::optional<SourceListNode>& node,
                                                                         const QString& text) {
  // Under an event the search keeps to its media; under a project, to the
  // project's media (its key is no event's); elsewhere it takes everything.
  qint64 eventKey = 0;
  int projectKey = 0;
  // A negative key is clamped to 0, which means no restriction. The event key goes into the
  // predicate, while the project key is applied later by found().
  if (node && node->nodeType == "Event") eventKey = std::max(0, node->orraId.toInt());
  if (node && node->nodeType == "Project") projectKey = std::max(0, node->orraId.toInt());
  std::optional<MediaPredicate> predicate = MediaSearch::buildSearchPredicate(category, eventKey, text);
  if (!predicate) return std::nullopt;
  return Search{*predicate, projectKey};
}

// The project's media keys are collected first. A project that is gone leaves an empty set, so
// nothing is found. With key 0, every media in the corpus is tested.
BrowserContentsModel::MediaList BrowserContentsModel::found(const Search& search, const MediaList& corpus) {
  std::optional<QSet<int>> within;
  if (search.projectKey > 0) {
    within.emplace();
    if (auto project = OrraProject::findByPK(search.projectKey)) {
      for (const auto& m : project->medialist().value_or(MediaList())) {
        if (m) within->insert(m->pk());
      }
    }
  }
  MediaList result;
  for (const auto& m : corpus) {
    if (m && (!within || within->contains(m->pk())) && search.predicate.matches(*m)) result.append(m);
  }
  return result;
}
