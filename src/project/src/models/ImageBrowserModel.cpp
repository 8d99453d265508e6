// The thumbnail browser's items: display order, drag out as media keys, moves within.
#include "src/project/src/models/ImageBrowserModel.h"

#include <QHash>
#include <QMimeData>
#include <algorithm>

#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/models/MediaDragData.h"

// Null media are skipped. Presence is checked in one batch by offlineMedia, not per item. Stable
// sorting keeps the input order among items with equal dates.
QList<ImageBrowserItem> ImageBrowserModel::prepareItems(const MediaList& media, bool posterDisplay, bool checkOnline) {
  QList<ImageBrowserItem> items;
  items.reserve(media.size());
  // Posters are never checked for presence.
  const QSet<const OrraMedia*> offline =
      checkOnline && !posterDisplay ? offlineMedia(media) : QSet<const OrraMedia*>();
  for (const auto& m : media) {
    if (!m) continue;
    items.append(ImageBrowserItem::describe(m, false));
    items.last().offline = offline.contains(m.get());
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const ImageBrowserItem& a, const ImageBrowserItem& b) { return a.sortDate() < b.sortDate(); });
  return items;
}

// Posters are skipped. The first media of each event key stores its event, kept alive by the hash.
// Later media of that key are handed the same event. If that first event is null, the later ones
// are left as they are.
QSet<const OrraMedia*> ImageBrowserModel::offlineMedia(const MediaList& media) {
  QSet<const OrraMedia*> offline;
  // A media finds its file through its event, which it holds weakly: one
  // event per key is kept alive here, or each media would read its whole
  // event from the store again.
  QHash<int, std::shared_ptr<OrraEvent>> events;
  for (const auto& m : media) {
    if (!m || std::dynamic_pointer_cast<OrraMediaPoster>(m)) continue;
    const QVariant id = m->eventId();
    if (id.isValid() && !id.isNull()) {
      auto known = events.constFind(id.toInt());
      if (known == events.constEnd()) {
        events.insert(id.toInt(), m->orraEvent());
      } else if (*known) {
        m->setOrraEvent(*known);
      }
    }
    if (!m->isOnline()) offline.insert(m.get());
  }
  return offline;
}

void ImageBrowserModel::setItems(QList<ImageBrowserItem> items, bool posterDisplay) {
  beginResetModel();
  items_ = std::move(items);
  posterDisplay_ = posterDisplay;
  endResetModel();
}

ImageBrowserModel::MediaList ImageBrowserModel::allMedia() const {
  MediaList list;
  for (const auto& item : items_) list.append(item.media);
  return list;
}

// No rows gives none, and an empty list gives every item. Otherwise rows come back in ascending
// order with out-of-range rows dropped. Duplicate rows appear twice.
std::optional<ImageBrowserModel::MediaList> ImageBrowserModel::mediaAtRows(const std::optional<QList<int>>& rows) const {
  if (!rows) return std::nullopt;
  if (rows->isEmpty()) return allMedia();
  QList<int> sorted = *rows;
  std::sort(sorted.begin(), sorted.end());
  MediaList list;
  for (int row : sorted) {
    if (row >= 0 && row < items_.size()) list.append(items_[row].media);
  }
  return list;
}

// Example: with items a,b,c,d,e, rows [1,3] and destination 4, taking d then b lowers the
// destination to 2. The result is a,c,b,d,e, which places the moved items before e as asked.
void ImageBrowserModel::moveItems(QList<int> rows, int destination) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= items_.size(); }),
             rows.end());
  if (rows.isEmpty()) return;
  destination = std::clamp(destination, 0, int(items_.size()));
  beginResetModel();
  QList<ImageBrowserItem> taken;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < destination) --destination;
    taken.prepend(items_.takeAt(*it));
  }
  for (int i = 0; i < taken.size(); ++i) items_.insert(destination + i, taken[i]);
  endResetModel();
}

// dataChanged is emitted only for rows whose flag actually changes.
void ImageBrowserModel::markOffline(const QSet<const OrraMedia*>& offline) {
  for (int row = 0; row < items_.size(); ++row) {
    const bool mark = offline.contains(items_[row].media.get());
    if (items_[row].offline == mark) continue;
    items_[row].offline = mark;
    Q_EMIT dataChanged(index(row), index(row), {OfflineRole});
  }
}

// The list is flat: only the invalid root has rows.
int ImageBrowserModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : items_.size(); }

// The tooltip shows the title. PosterRole gives the flag for the whole model, not for the item.
QVariant ImageBrowserModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return QVariant();
  const ImageBrowserItem& item = items_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return item.title;
    case SubtitleRole:
      return item.subtitle;
    case PosterPathRole:
      return item.posterPath;
    case MovieRole:
      return item.movie;
    case OfflineRole:
      return item.offline;
    case PosterRole:
      return posterDisplay_;
    default:
      return QVariant();
  }
}

// The empty area accepts drops only in a media display. Poster cells can be selected but not
// dragged.
Qt::ItemFlags ImageBrowserModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return posterDisplay_ ? Qt::NoItemFlags : Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!posterDisplay_) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList ImageBrowserModel::mimeTypes() const { return {OrraMediaItemsDropType}; }

// Rows are sorted, so keys travel in display order. items_.value gives a default item with key -1
// for a bad row, and that row is dropped.
QMimeData* ImageBrowserModel::mimeData(const QModelIndexList& indexes) const {
  if (posterDisplay_) return nullptr;
  QList<int> rows;
  for (const QModelIndex& index : indexes) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  QList<int> keys;
  for (int row : rows) {
    int key = items_.value(row).key();
    if (key >= 0) keys.append(key);
  }
  // Unsaved media (import candidates) have no key to travel as.
  if (keys.isEmpty()) return nullptr;
  auto* data = new QMimeData();
  data->setData(OrraMediaItemsDropType, mediadrag::encode(keys));
  return data;
}

// Copy only: a move accepted elsewhere would have the view remove the rows here.
Qt::DropActions ImageBrowserModel::supportedDragActions() const { return Qt::CopyAction; }

// Drops are accepted as move or copy alike. Either way, dropMimeData only reorders.
Qt::DropActions ImageBrowserModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

// Only keys that match items already here are moved. Other keys are ignored, and a drop with no
// match is refused. Row -1 with no parent drops at the end. Dropping on an item uses that item's
// row.
bool ImageBrowserModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) {
  if (posterDisplay_ || !data || !data->hasFormat(OrraMediaItemsDropType)) return false;
  std::optional<QList<int>> keys = mediadrag::decode(data->data(OrraMediaItemsDropType));
  if (!keys) return false;
  QList<int> rows;
  for (int i = 0; i < items_.size(); ++i) {
    if (keys->contains(items_[i].key())) rows.append(i);
  }
  if (rows.isEmpty()) return false;
  int destination = row >= 0 ? row : parent.isValid() ? parent.row() : int(items_.size());
  moveItems(rows, destination);
  // The model moved the items itself: the view must not remove the sources.
  return false;
}
