// One row of the grid: its content object, its view and its selected flag.
#include "src/project/src/widgets/GridViewItem.h"

GridViewItem::GridViewItem(QWidget* collectionView, const QVariant& representedObject)
    : collectionView_(collectionView), representedObject_(representedObject) {}

GridViewItem::~GridViewItem() {
  // A view still in the grid's tree goes with the grid otherwise.
  if (view_) view_->deleteLater();
}

std::shared_ptr<GridViewItem> GridViewItem::clone() const {
  auto item = std::make_shared<GridViewItem>();
  if (view_) {
    auto* view = new QWidget();
    view->resize(view_->size());
    view->setAutoFillBackground(view_->autoFillBackground());
    item->setView(view);
  }
  item->setCollectionView(collectionView());
  item->setSelected(selected_);
  return item;
}

std::shared_ptr<GridViewItem> GridViewItem::copy() const {
  auto item = std::make_shared<GridViewItem>(collectionView(), representedObject_);
  item->view_ = view_;
  item->selected_ = selected_;
  return item;
}

void GridViewItem::setView(QWidget* view) {
  if (view_ == view) return;
  if (view_) view_->deleteLater();
  view_ = view;
}

void GridViewItem::removeFromCollectionView() {
  if (view_) {
    view_->hide();
    view_->setParent(nullptr);
    // Later: the call may come from inside an event handler of the view.
    view_->deleteLater();
  }
  view_ = nullptr;
  representedObject_ = QVariant();
}
