// The filmstrip page's grid: one filmstrip item per media.
#include "src/project/src/widgets/CollectionView.h"

#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/widgets/CollectionViewItem.h"

CollectionView::CollectionView(QWidget* parent) : GridView(parent) { awakeFromNib(); }

std::shared_ptr<GridViewItem> CollectionView::newItemForRepresentedObject(const QVariant& object) {
  std::shared_ptr<CollectionViewItem> item = CollectionViewItem::create(this, object);
  // Filmstrip rows sit on one dark colour (white 0.2).
  if (item) setBackgroundColors({QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f)});
  return item;
}

QList<std::shared_ptr<OrraMedia>> CollectionView::selectedMediaItems() const {
  QList<std::shared_ptr<OrraMedia>> media;
  for (const QVariant& object : selectedObjects()) {
    auto m = object.value<std::shared_ptr<OrraMedia>>();
    if (!m) break;
    media.append(m);
  }
  return media;
}
