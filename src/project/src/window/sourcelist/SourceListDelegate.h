#pragma once

#include <QStyledItemDelegate>

// Draws the source list's rows: section headers as small grey capitals
// without icon, separator rows as a line, nodes with their 32-point icon and
// the offline look of an unreachable event.
class SourceListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
