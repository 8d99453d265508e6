#pragma once

#include <QList>
#include <memory>

class OrraMedia;

// What the thumbnail browser asks of the window it sits in. Each answer has
// a default, so a browser without a window (or a test's host) needs none.
// Main thread, except openMedia.
class ImageBrowserHost {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  // The window's zoom slider follows the browser's zoom.
  virtual void setZoomSlider(double /*value*/) {}
  // Media the user opened with a double click, on a worker thread: true when
  // the host opened them, false to let the media manager open them.
  virtual bool openMedia(const MediaList& /*media*/) { return false; }

 protected:
  ~ImageBrowserHost() = default;
};
