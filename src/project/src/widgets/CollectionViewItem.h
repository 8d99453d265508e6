#pragma once

#include <QPoint>
#include <functional>
#include <memory>

#include "src/project/src/widgets/GridViewItem.h"

class OrraMedia;

// What a CollectionViewItem asks of its view (the filmstrip view).
class CollectionItemView {
 public:
  virtual ~CollectionItemView() = default;
  virtual void setOrraMedia(const std::shared_ptr<OrraMedia>& media) = 0;
  // pos in the view's coordinates.
  virtual void showOverlays(QPoint pos) = 0;
  virtual void clearOverlays() = 0;
  virtual bool highlightSelection() const = 0;
  virtual void setHighlightSelection(bool highlight) = 0;
};

// A row of the filmstrip page: one media and the view that shows it. The
// view comes from the view maker (a QWidget that is a CollectionItemView);
// without one, or when it makes none, the item cannot be made.
class CollectionViewItem : public GridViewItem {
  Q_OBJECT
 public:
  using ViewMaker = std::function<QWidget*()>;
  static void setViewMaker(ViewMaker maker);

  // Null when no view can be made.
  static std::shared_ptr<CollectionViewItem> create(QWidget* grid, const QVariant& representedObject);

  std::shared_ptr<GridViewItem> clone() const override;
  void setRepresentedObject(const QVariant& object) override;

  // Not owned: the represented object holds the media.
  OrraMedia* orraMedia() const { return orraMedia_; }
  void setOrraMedia(const std::shared_ptr<OrraMedia>& media);

  bool respondsToSizeForViewWithProposedSize() const override { return true; }
  // The view's own height + 2, plus a tenth of what the width falls short of 500.
  QSize sizeForViewWithProposedSize(QSize proposed) const override;

  void showOverlays(QPoint pos);
  void clearOverlays() override;
  bool highlightSelection() const;
  void setHighlightSelection(bool highlight) override;
  // Clears the previous clip's overlays and shows this one's.
  bool pointerMovedOver(GridViewItem* previous, QWidget* grid, QPoint at) override;
  QString description() const;

 private:
  CollectionItemView* itemView() const;
  OrraMedia* orraMedia_ = nullptr;
  // The view's own height as made; its frame grows with the grid's layout.
  int viewHeight_ = 0;
};
