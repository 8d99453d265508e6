// The thumbnail browser's icon-mode list view.
#include "src/project/src/window/browser/ImageBrowserView.h"

#include <QContextMenuEvent>

// With static movement items cannot be rearranged by free positioning. Uniform sizes let the view
// ask one size hint for every cell, and batched layout places items 200 at a time. Drags start
// from the view, and drops onto it default to copying.
ImageBrowserView::ImageBrowserView(QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("ImageBrowserView"));
  setViewMode(QListView::IconMode);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setLayoutMode(QListView::Batched);
  setBatchSize(200);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setSpacing(4);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// Any earlier selection is replaced by this single row. Without a model the call does nothing.
void ImageBrowserView::setCurrentRow(int row) {
  if (!model()) return;
  selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

// The index under the cursor decides which signal is sent, and both carry the global position for
// placing a menu.
void ImageBrowserView::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex index = indexAt(event->pos());
  if (index.isValid()) {
    Q_EMIT cellRightClicked(index.row(), event->globalPos());
  } else {
    Q_EMIT backgroundRightClicked(event->globalPos());
  }
}
