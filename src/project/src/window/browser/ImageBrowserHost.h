#pragma once

#include <QList>
#include <QString>
#include <memory>

class OrraMedia;
struct ImageBrowserItem;

// What the thumbnail browser asks of the window it sits in. Each answer has
// a default, so a browser without a window (or a test's host) needs none.
// Main thread, except openMedia.
class ImageBrowserHost {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  virtual bool inImportMode() const { return false; }
  // A poster was double-clicked: select its event or project.
  virtual void openPoster(const ImageBrowserItem& /*poster*/) {}
  // The type of the selected source-list node, for the poster menu.
  virtual QString selectedNodeType() const { return QString(); }
  // The window's zoom slider follows the browser's zoom.
  virtual void setZoomSlider(double /*value*/) {}
  // Media the user opened with a double click, on a worker thread: true when
  // the host opened them, false to let the media manager open them.
  virtual bool openMedia(const MediaList& /*media*/) { return false; }

 protected:
  ~ImageBrowserHost() = default;
};
