// A filmstrip row of the grid: one media and its view, sized from the grid's width.
#include "src/project/src/widgets/CollectionViewItem.h"

#include <cmath>
#include <mutex>

#include "src/project/src/records/OrraMedia.h"

namespace {

// The maker is shared by every item and can be replaced at any time, so setViewMaker and create
// reach it only while holding this lock.
std::mutex gMakerLock;
CollectionViewItem::ViewMaker& viewMaker() {
  static CollectionViewItem::ViewMaker maker;
  return maker;
}

}  // namespace

void CollectionViewItem::setViewMaker(ViewMaker maker) {
  std::lock_guard<std::mutex> hold(gMakerLock);
  viewMaker() = std::move(maker);
}

// The maker is copied under the lock and called after the lock is released, so a maker that takes
// long or calls setViewMaker does not block other threads or deadlock.
std::shared_ptr<CollectionViewItem> CollectionViewItem::create(QWidget* grid, const QVariant& representedObject) {
  ViewMaker maker;
  {
    std::lock_guard<std::mutex> hold(gMakerLock);
    maker = viewMaker();
  }
  QWidget* view = maker ? maker() : nullptr;
  if (!view) return nullptr;
  // A view that is not a CollectionItemView would leave itemView() null, so it is deleted here and
  // no item is made.
  if (!dynamic_cast<CollectionItemView*>(view)) {
    delete view;
    return nullptr;
  }
  auto item = std::make_shared<CollectionViewItem>();
  item->setCollectionView(grid);
  item->setView(view);
  // Kept so the row can still size itself when the view gives no valid size hint.
  item->viewHeight_ = view->height();
  item->setRepresentedObject(representedObject);
  return item;
}

std::shared_ptr<GridViewItem> CollectionViewItem::clone() const {
  // The clone gets a fresh view but no represented object, so it has no media until the grid sets
  // one.
  auto item = create(collectionView(), QVariant());
  if (item) item->setSelected(isSelected());
  return item;
}

void CollectionViewItem::setRepresentedObject(const QVariant& object) {
  GridViewItem::setRepresentedObject(object);
  setOrraMedia(object.value<std::shared_ptr<OrraMedia>>());
}

void CollectionViewItem::setOrraMedia(const std::shared_ptr<OrraMedia>& media) {
  // Setting the same media again does nothing, so the grid is not asked for a new layout.
  if (media.get() == orraMedia_) return;
  orraMedia_ = media.get();
  if (CollectionItemView* v = itemView()) v->setOrraMedia(media);
  Q_EMIT sizeChanged();
}

QSize CollectionViewItem::sizeForViewWithProposedSize(QSize proposed) const {
  // For example, a proposed width of 400 and a view height of 100 give 100 + 2 + 10 = 112; at
  // width 600 the shortfall is negative and adds nothing, giving 102.
  const double shortfall = (500.0 - proposed.width()) / 10.0;
  // A view that lays itself out (the filmstrip view) tells its height in its size hint.
  const int own = view() && view()->sizeHint().isValid() ? view()->sizeHint().height() : viewHeight_;
  const double height = own + 2 + (shortfall > 0 ? shortfall : 0);
  return QSize(proposed.width(), int(std::lround(height)));
}

CollectionItemView* CollectionViewItem::itemView() const { return dynamic_cast<CollectionItemView*>(view()); }

void CollectionViewItem::showOverlays(QPoint pos) {
  if (CollectionItemView* v = itemView()) v->showOverlays(pos);
}

bool CollectionViewItem::pointerMovedOver(GridViewItem* previousItem, QWidget* grid, QPoint at) {
  auto* previous = dynamic_cast<CollectionViewItem*>(previousItem);
  // Overlays are cleared only when both items have media and their ids differ, so moving within
  // one clip's row keeps them.
  if (previous && previous->orraMedia() && orraMedia() &&
      previous->orraMedia()->orraMediaId().toInt() != orraMedia()->orraMediaId().toInt())
    previous->clearOverlays();
  // The grid lays each view out as its child, so the grid point maps straight into the view's
  // coordinates.
  if (view()) showOverlays(view()->mapFrom(grid, at));
  // Always true, so the grid records this item as the one whose overlays it clears later.
  return true;
}

void CollectionViewItem::clearOverlays() {
  if (CollectionItemView* v = itemView()) v->clearOverlays();
}

bool CollectionViewItem::highlightSelection() const {
  CollectionItemView* v = itemView();
  return v && v->highlightSelection();
}

void CollectionViewItem::setHighlightSelection(bool highlight) {
  if (CollectionItemView* v = itemView()) v->setHighlightSelection(highlight);
}

QString CollectionViewItem::description() const { return orraMedia_ ? orraMedia_->fullFileName() : QString(); }
