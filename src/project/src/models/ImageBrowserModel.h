#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <memory>
#include <optional>

#include "src/project/src/models/ImageBrowserItem.h"

// The items the thumbnail browser shows, in display order. Media items can
// be dragged out (as their keys, "OrraMediaItemsDropType") and moved within
// the browser; posters do neither. Main thread.
class ImageBrowserModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { SubtitleRole = Qt::UserRole + 1, PosterPathRole, MovieRole, OfflineRole, PosterRole };

  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  using QAbstractListModel::QAbstractListModel;

  // The items of a load in display order (posters by their first date,
  // media by their file date); with checkOnline the media files are looked
  // for (disk access: off the main thread).
  static QList<ImageBrowserItem> prepareItems(const MediaList& media, bool posterDisplay, bool checkOnline = true);
  // The media whose file is missing (disk access: off the main thread).
  static QSet<const OrraMedia*> offlineMedia(const MediaList& media);

  void setItems(QList<ImageBrowserItem> items, bool posterDisplay);
  const QList<ImageBrowserItem>& items() const { return items_; }
  const ImageBrowserItem& item(int row) const { return items_[row]; }
  bool posterDisplay() const { return posterDisplay_; }
  MediaList allMedia() const;
  // The media at the rows in ascending order; all media for an empty list,
  // none for none.
  std::optional<MediaList> mediaAtRows(const std::optional<QList<int>>& rows) const;
  // Takes the items at the rows out and puts them back, in their former
  // order, before what stood at destination (rows counted before the move).
  void moveItems(QList<int> rows, int destination);
  // Sets the offline mark of every item by its media.
  void markOffline(const QSet<const OrraMedia*>& offline);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  QList<ImageBrowserItem> items_;
  bool posterDisplay_ = false;
};
