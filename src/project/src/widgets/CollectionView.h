#pragma once

#include <QList>
#include <memory>

#include "src/project/src/widgets/GridView.h"

class OrraMedia;

// The grid of the filmstrip page: one CollectionViewItem per media, rows
// sized by their items; once it has a row its background is one colour.
class CollectionView : public GridView {
  Q_OBJECT
 public:
  explicit CollectionView(QWidget* parent = nullptr);

  std::shared_ptr<GridViewItem> newItemForRepresentedObject(const QVariant& object) override;
  // The media among the selected objects, up to the first that is not one.
  QList<std::shared_ptr<OrraMedia>> selectedMediaItems() const;
};
