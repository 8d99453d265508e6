#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <memory>

// One row of a GridView: links a content object (the represented object)
// with the view that shows it and a selected flag. The item owns its view
// until the grid adds it as a child; from then the grid's widget tree holds
// it and removeFromCollectionView disposes of it. The item knows its grid as
// a plain widget (to repaint it) and asks it for a new layout through
// sizeChanged, so it needs nothing else of the grid.
class GridViewItem : public QObject {
  Q_OBJECT
 public:
  GridViewItem() = default;
  GridViewItem(QWidget* collectionView, const QVariant& representedObject);
  ~GridViewItem() override;

  // A fresh item like this one (the prototype's role): a new view of the same
  // kind, the same collection view and selected flag, no represented object.
  // Subclasses that build their own views override it.
  virtual std::shared_ptr<GridViewItem> clone() const;
  // The same view, represented object, collection view and selected flag.
  std::shared_ptr<GridViewItem> copy() const;

  QWidget* view() const { return view_; }
  // Takes the view; an earlier one is disposed of.
  void setView(QWidget* view);
  QVariant representedObject() const { return representedObject_; }
  virtual void setRepresentedObject(const QVariant& object) { representedObject_ = object; }
  QWidget* collectionView() const { return collectionView_; }
  void setCollectionView(QWidget* grid) { collectionView_ = grid; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }

  // Items that size their own views answer true and give the size for a
  // proposed one; they get variable row heights.
  virtual bool respondsToSizeForViewWithProposedSize() const { return false; }
  virtual QSize sizeForViewWithProposedSize(QSize proposed) const { return proposed; }

  // Takes the view out of the grid, then clears the view and the object.
  virtual void removeFromCollectionView();

  // What items that draw a selection highlight or overlays under the pointer
  // do; plain rows do nothing.
  virtual void setHighlightSelection(bool) {}
  virtual void clearOverlays() {}
  // The pointer moved over this item (at, in grid's coordinates), coming from
  // previous (or null). True when the item shows something for it, and so
  // becomes the item the grid clears when the pointer leaves.
  virtual bool pointerMovedOver(GridViewItem* /*previous*/, QWidget* /*grid*/, QPoint /*at*/) { return false; }

 Q_SIGNALS:
  // The size the item wants for its view may have changed: the grid that
  // holds the item lays its rows out again.
  void sizeChanged();

 private:
  QPointer<QWidget> collectionView_;  // the grid; not owned
  QPointer<QWidget> view_;
  QVariant representedObject_;
  bool selected_ = false;
};
