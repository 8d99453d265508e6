#pragma once

#include <QList>
#include <QVariant>
#include <memory>

class OrraMedia;
class OrraMediaPoster;

// What the source list asks of the window that holds it: the import road's
// state, the media and posters the user acts on, and the views it changes.
// Main thread only.
class SourceListHost {
 public:
  virtual ~SourceListHost() = default;

  // While a device or folder import is shown, or an import runs, the list
  // takes no drops (and no edits in an import mode).
  virtual bool inImportMode() const = 0;  // a device's or a folder's
  virtual bool inDeviceImportMode() const = 0;
  virtual bool inDirImportMode() const = 0;
  virtual bool inImportingMode() const = 0;
  virtual bool inFilmstripMode() const = 0;

  // The media the user acts on (empty for none), for the context menu.
  virtual QList<std::shared_ptr<OrraMedia>> mediaItems() const = 0;
  // The browser shows one poster per event or project; the first selected.
  virtual bool posterDisplayMode() const = 0;
  virtual std::shared_ptr<OrraMediaPoster> firstSelectedPoster() const = 0;

  // The views the list's actions change.
  virtual void selectStartupView(const QVariant& which) = 0;
  virtual void changeItemView() = 0;
  virtual void resetControls() = 0;
  virtual void setViewModeControlEnabled(bool enabled) = 0;
  // The browser page, in poster mode (after filmstrips are asked for again).
  virtual void showBrowsePage() = 0;
};
