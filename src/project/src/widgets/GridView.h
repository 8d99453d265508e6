#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <map>
#include <memory>

#include "src/project/src/widgets/GridViewItem.h"

class QScrollArea;

// The application's list control: one item per content object, each owning a
// view, stacked in one column from the top (y grows downwards), with
// selection, row colours and hit testing. Put it in a QScrollArea (widget
// resizable) to scroll; the grid sets its own height to its rows'.
//
// Content objects are told apart by identity (identityOf): pointers held in
// the variant by their address, task dictionaries by their "taskId", other
// values by their text. Re-setting the content keeps the items of objects
// that stay. Main thread only.
class GridView : public QWidget {
  Q_OBJECT
 public:
  explicit GridView(QWidget* parent = nullptr);
  ~GridView() override;

  // The prototype's clone makes each new item; the prototype's view gives the
  // fixed row height. Before awakeFromNib it is only stored.
  void setItemPrototype(std::shared_ptr<GridViewItem> prototype);
  GridViewItem* itemPrototype() const { return itemPrototype_.get(); }
  // Ends initialisation: takes row height and whether to draw backgrounds
  // (the prototype's view is not opaque) from the prototype.
  void awakeFromNib();

  QVariantList content() const { return content_; }
  void setContent(const QVariantList& content);

  // A fresh item for the object, linked to this grid; null when none can be made.
  virtual std::shared_ptr<GridViewItem> newItemForRepresentedObject(const QVariant& object);
  GridViewItem* itemForObject(const QVariant& object) const;
  static QString identityOf(const QVariant& object);

  void doLayout();
  void noteSizeForItemsChanged();
  bool needsLayout() const { return needsLayout_; }

  // The item under a point of the grid, or null.
  GridViewItem* itemAtPoint(QPointF point) const;

  QVariantList selectedObjects() const;
  QList<int> selectionIndexes() const;
  void setSelectionIndexes(const QList<int>& indexes);
  void selectItemsForObjects(const QVariantList& objects);
  // Deselects every selected item not in keep; answers whether any was.
  bool deselectAllButItems(const QList<GridViewItem*>& keep);
  void deselectAll();
  void sendSelectionDidChangeNotification();
  void scrollObjectToVisible(const QVariant& object);
  void setNeedsDisplayForItems(const QList<GridViewItem*>& items);
  void setNeedsDisplayForSelectedItems();

  // The window is active and the grid or a view inside it has the focus.
  bool isFirstResponder() const;

  QList<QColor> backgroundColors() const { return backgroundColors_; }
  void setBackgroundColors(const QList<QColor>& colors);
  QColor selectedRowColor() const;
  void setSelectedRowColor(const QColor& c) { selectedRowColor_ = c; }
  QColor secondarySelectedRowColor() const;
  void setSecondarySelectedRowColor(const QColor& c) { secondarySelectedRowColor_ = c; }
  qreal rowHeight() const { return rowHeight_; }
  void setRowHeight(qreal h) { rowHeight_ = h; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool d) { drawsBackground_ = d; }
  bool usesAlternatingRowBackgroundColors() const { return usesAlternatingRowBackgroundColors_; }
  void setUsesAlternatingRowBackgroundColors(bool u) { usesAlternatingRowBackgroundColors_ = u; }
  bool itemsSizeThemselves() const { return itemRespondsToSizeForViewWithProposedSize_; }

 Q_SIGNALS:
  void selectionDidChange();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Links the item to this grid, which lays its rows out again when the item's size changes.
  void adopt(GridViewItem* item);
  QScrollArea* enclosingScrollArea() const;
  void firstResponderMayHaveChanged();

  std::shared_ptr<GridViewItem> itemPrototype_;
  QList<QColor> backgroundColors_;
  QVariantList content_;
  bool selectable_ = false;
  bool allowsMultipleSelection_ = false;
  std::map<QString, std::shared_ptr<GridViewItem>> itemsForObjects_;
  bool needsLayout_ = false;
  bool itemRespondsToSizeForViewWithProposedSize_ = false;
  bool drawsBackground_ = false;
  bool usesAlternatingRowBackgroundColors_ = false;
  QColor selectedRowColor_;
  QColor secondarySelectedRowColor_;
  bool initializing_ = true;
  qreal rowHeight_ = 0;
  bool isFirstResponder_ = false;
  QPointer<GridViewItem> previousView_;  // the item whose overlays show; not owned
};
