#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/models/ImageBrowserItem.h"
#include "src/project/src/window/browser/ImageBrowserHost.h"
#include "src/project/src/window/browser/ImageBrowserView.h"

class ImageBrowserDelegate;
class ImportModeQuery;
class SelectedNodeQuery;
class OrraMediaPoster;
class ImageBrowserModel;
class OrraMedia;
class PosterCache;

// The thumbnail browser of the main window: media items, or posters that
// stand for whole events or projects. Contents are loaded from any thread
// (addMedia) and shown on the main thread; a load that a newer one made
// obsolete is dropped. Reports the selection, lets media be dragged out as
// their keys, opens on a double click, asks the menu manager for context
// menus, and keeps one zoom for posters and one for media.
class ImageBrowserController : public QObject {
  Q_OBJECT
 public:
  using Item = ImageBrowserItem;
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  explicit ImageBrowserController(QObject* parent = nullptr);
  ~ImageBrowserController() override;

  // The window the browser sits in (not owned; it outlives the browser's
  // loads); nullptr: none, every answer its default.
  void setHost(ImageBrowserHost* host) { host_ = host; }
  // While an import mode is shown a double click opens nothing. None: never.
  void setImportMode(const ImportModeQuery* mode) { importMode_ = mode; }
  // The selected source-list node's type names the poster menu's items. None: no node.
  void setSelection(const SelectedNodeQuery* selection) { selection_ = selection; }
  ImageBrowserView* view() const { return view_; }
  ImageBrowserModel* model() const { return model_; }
  ImageBrowserDelegate* delegate() const { return delegate_; }
  PosterCache* posterCache() const { return posters_; }

  // ---- Loading.
  // A ticket for a load about to start (any thread): loads holding an older
  // ticket are dropped when they arrive.
  quint64 beginLoad() { return ++requested_; }
  bool isCurrent(quint64 ticket) const { return requested_.load() == ticket; }
  // Sorts and describes the items on the calling thread (it may read the
  // disk: call it off the main thread), then shows them on the main thread
  // unless a newer load was asked for meanwhile.
  void addMedia(quint64 ticket, const MediaList& media, bool posterDisplay);
  void addMedia(const MediaList& media, bool posterDisplay) { addMedia(beginLoad(), media, posterDisplay); }
  // Marks the items of those media offline, when the ticket is still current (main thread).
  void markOffline(quint64 ticket, const QSet<const OrraMedia*>& offline);
  // Shows items prepared for a ticket, unless the ticket is obsolete (main thread).
  void updateDatasource(quint64 ticket, QList<Item> items, bool posterDisplay);
  // The dictionary form: {"mediaList", "forPosterDisplay"}; nothing without one.
  void addMedia(const std::optional<QVariantMap>& request);
  // Shows the items at once, in the order given (main thread).
  void setItems(const QList<Item>& items, bool posterMode);
  // Removes all items; pending loads are dropped.
  void empty();

  // ---- Contents and selection.
  bool posterDisplayMode() const;
  const QList<Item>& items() const;
  MediaList allItemsInImageBrowser() const;
  int totalNumberOfItemsInImageBrowser() const;
  // The items the user selected, possibly none; no list before the first
  // selection change since the last load. The window's item rules read it.
  std::optional<QList<Item>> selectedItems() const { return userSelection_; }
  // The first selected item's poster, none when it is not one.
  std::shared_ptr<OrraMediaPoster> firstSelectedPoster() const;
  // The items of the last selection report: none before any report since
  // the last load; all items when the user's selection is empty.
  std::optional<MediaList> itemsSelectedInImageBrowser() const;
  // The items at the rows in ascending order; all items for an empty list,
  // none for none.
  std::optional<MediaList> selectedOrraMediaItems(const std::optional<QList<int>>& rows) const;
  void selectAllItems();
  // Moves items as a drag within the browser does.
  void moveItems(const QList<int>& rows, int destination);
  void doubleClicked(int row);

  // ---- Zoom (0 to 1).
  void zoomSliderMaximum(double value);
  void zoomSliderMinimum(double value);
  void zoomSliderDidChange(double value);
  double zoomValue() const;
  double posterZoomValue() const { return posterZoomValue_; }
  double nonPosterZoomValue() const { return nonPosterZoomValue_; }

  // ---- Appearance.
  // Weight from the bold trait (2); grey level for red, green and blue.
  void setFontNamed(const QString& name, float size, int traits, float white, const QString& key);
  void handleColourChange(const Notification& notification);
  QColor backgroundColour() const;
  // A media list re-sorted by its event (action type 10) is shown again.
  void sort(const Notification& notification);

  // Waits for open and load threads and for poster decodes (tests).
  void waitForLoaders();

 Q_SIGNALS:
  // A poster was double-clicked: its event or project is to be selected.
  void posterOpened(const ImageBrowserItem& poster);

 private:
  void show(QList<Item> items, bool posterDisplay);
  void selectionChanged();
  void setZoom(double value);
  void storeZoom(double value);
  void showContextMenu(int row, const QPoint& globalPos, bool background);

  ImageBrowserView* view_;
  ImageBrowserModel* model_;
  ImageBrowserDelegate* delegate_;
  PosterCache* posters_;
  ImageBrowserHost* host_ = nullptr;
  const ImportModeQuery* importMode_ = nullptr;
  const SelectedNodeQuery* selection_ = nullptr;
  std::atomic<quint64> requested_{0};
  std::optional<QList<Item>> selectedItems_;
  std::optional<QList<Item>> userSelection_;
  double posterZoomValue_ = 0.55;
  double nonPosterZoomValue_ = 0.3;
  QList<NotificationCenter::Token> observers_;
  BackgroundLoader loader_;
};
