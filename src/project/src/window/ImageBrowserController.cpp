// Place-holder thumbnail browser: an icon list of titles that reports its selection.
#include "src/project/src/window/ImageBrowserController.h"

#include <QApplication>
#include <QStyle>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/GlobalValues.h"
#include "src/project/src/OrraMedia.h"

// The view is made without a parent, so it belongs to whatever window places it, and the
// destructor deletes it only if it was never placed. The starting zoom of 0.3 gives a side of 48 +
// 66 = 114, so icons are 114 x 64 in cells of 138 x 108.
ImageBrowserController::ImageBrowserController(QObject* parent) : QObject(parent), view_(new QListWidget()) {
  view_->setObjectName(QStringLiteral("ImageBrowserView"));
  view_->setViewMode(QListView::IconMode);
  view_->setResizeMode(QListView::Adjust);
  view_->setMovement(QListView::Static);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setWordWrap(true);
  applyZoom(0.3);
  connect(view_, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
}

ImageBrowserController::~ImageBrowserController() {
  // A view not placed in a window is ours to delete.
  if (!view_->parent()) delete view_;
}

// Signals are blocked while the list is cleared and refilled, so one notification with the item
// count and an empty selection goes out instead of a selection change per row. Setting shown_
// makes selectedItems return a list from now on, and in poster mode every row gets the folder icon
// instead of the file icon.
void ImageBrowserController::setItems(const QList<Item>& items, bool posterMode) {
  items_ = items;
  posterDisplayMode_ = posterMode;
  shown_ = true;
  QSignalBlocker block(view_);
  view_->clear();
  QIcon icon = QApplication::style()->standardIcon(posterMode ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
  for (const Item& item : items_) view_->addItem(new QListWidgetItem(icon, item.title));
  QVariantList media;
  NotificationCenter::defaultCenter().post(
      KestraniImageBrowserSelectedNotification, QVariant(),
      {{kNumberOfItemsInBrowserKey, int(items_.size())}, {kSelectedMediaItemsKey, media}});
}

// Before the first setItems there is no selection at all (nullopt), which is not the same as an
// empty list. items_.value returns a default Item for a row outside the list.
std::optional<QList<ImageBrowserController::Item>> ImageBrowserController::selectedItems() const {
  if (!shown_) return std::nullopt;
  QList<Item> out;
  for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) out.append(items_.value(index.row()));
  return out;
}

// Every selected row goes into the index list, but only rows with media go into the media list, so
// poster items add an index and no media. The media are posted as StoredRecord pointers.
void ImageBrowserController::selectionChanged() {
  QVariantList selected;
  QList<int> rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) {
    rows.append(index.row());
    const Item& item = items_[index.row()];
    if (item.media) selected.append(QVariant::fromValue(std::static_pointer_cast<StoredRecord>(item.media)));
  }
  QVariantList indexes;
  for (int r : rows) indexes.append(r);
  NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification, QVariant(),
                                           {{kNumberOfItemsInBrowserKey, int(items_.size())},
                                            {kSelectionIndexesKey, indexes},
                                            {kSelectedMediaItemsKey, selected},
                                            {kForPosterDisplayKey, posterDisplayMode_}});
}

// The icon side grows linearly with the slider and keeps a 16:9 shape. At 0 the icon is 48 x 27 in
// a 72 x 71 cell; at 1 the side is 268, so the icon is 268 x 150 in a 292 x 194 cell.
void ImageBrowserController::applyZoom(double value) {
  int side = 48 + static_cast<int>(value * 220);
  view_->setIconSize(QSize(side, side * 9 / 16));
  view_->setGridSize(QSize(side + 24, side * 9 / 16 + 44));
}

// The maximum, minimum and moving slider values are all handled the same way, by resizing at once.
void ImageBrowserController::zoomSliderMaximum(double value) { applyZoom(value); }
void ImageBrowserController::zoomSliderMinimum(double value) { applyZoom(value); }
void ImageBrowserController::zoomSliderDidChange(double value) { applyZoom(value); }
void ImageBrowserController::selectAllItems() { view_->selectAll(); }
