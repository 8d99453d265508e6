#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "src/project/src/search/MediaPredicate.h"
#include "src/project/src/managers/Utilities.h"
#include "src/project/src/models/ImageBrowserItem.h"
#include "src/project/src/models/SourceListNode.h"

class OrraEvent;
class OrraMedia;

// What the main window's media area shows, worked out without widgets: the
// contents of a source-list node and the results of the search field, as
// the browser's items in display order. It reads the store and the disk:
// call it off the main thread (the window's controller, BrowserContents,
// runs it on its loader and shows the result).
class BrowserContentsModel {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  struct NodeContents {
    // The items stand for whole events or projects (a library section).
    bool posters = false;
    // The node's media; none when its event or project has none or is gone.
    std::optional<MediaList> list;
    bool anyMovie = false;
    QList<ImageBrowserItem> items;
    // The events library's totals for the status line.
    std::optional<Utilities::SummaryInfo> summary;
    // The event shown: its media reach their files through it, so it is
    // kept while they are looked for.
    std::shared_ptr<OrraEvent> event;
  };
  // The events or projects library: a poster per event or project. An
  // event or a project: its media, by file date, their files not looked for
  // yet. Any other node (a device, a node without a key): nothing.
  static NodeContents forNode(const SourceListNode& node);

  // What the search field does with its text: no text gives the browser
  // back to the selected node, one letter empties it, at exactly two nothing
  // changes, from three on the text is searched.
  enum class SearchStep { Cleared, Empty, Keep, Search };
  static SearchStep searchStep(const QString& text);

  // A search of the text in a category of the field, kept to the selected
  // node: an event's media, a project's, or else every media.
  struct Search {
    MediaPredicate predicate;
    int projectKey = 0;
  };
  // None for a category without a filter.
  static std::optional<Search> search(int category, const std::optional<SourceListNode>& node, const QString& text);
  // The media of the corpus the search finds, in the corpus's order.
  static MediaList found(const Search& search, const MediaList& corpus);
};
