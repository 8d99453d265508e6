// Painting of the source list's section headers, separators and nodes.
#include "src/project/src/window/sourcelist/SourceListDelegate.h"

#include <QPainter>

#include "src/project/src/models/OrraNSTreeController.h"

// Separator rows end here. Each draws one horizontal line through the row's vertical centre, inset
// 4 pixels at both ends, with no text or icon. save/restore keeps the pen change from reaching
// later rows.
void SourceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.data(OrraNSTreeController::SeparatorRole).toBool()) {
    painter->save();
    painter->setPen(QColor(160, 168, 178));
    int y = option.rect.center().y();
    painter->drawLine(option.rect.left() + 4, y, option.rect.right() - 4, y);
    painter->restore();
    return;
  }
  // Section headers skip the base delegate, so the selection tint is filled here by hand. The font
  // is bold at 0.85 of the row's size (a 13-point font becomes 11.05), and the text sits 6 pixels
  // below the top.
  if (index.data(OrraNSTreeController::SectionRole).toBool()) {
    painter->save();
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, QColor(181, 196, 214));
    QFont font = option.font;
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter->setFont(font);
    painter->setPen(QColor(98, 108, 122));
    QRect text = option.rect.adjusted(4, 6, -4, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
    return;
  }
  // The option is copied so the greyed text colour stays on this row. Only "Event" nodes with a
  // false online flag are greyed.
  QStyleOptionViewItem item(option);
  bool offline = index.data(OrraNSTreeController::NodeTypeRole).toString() == "Event" &&
                 !index.data(OrraNSTreeController::OnlineRole).toBool();
  if (offline) item.palette.setColor(QPalette::Text, QColor(128, 128, 128));
  QStyledItemDelegate::paint(painter, item, index);
}

// The width always comes from the base hint. Separators are 8 high and sections 26, and nodes are
// at least 36: a base height of 20 becomes 36, while 40 is kept.
QSize SourceListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.data(OrraNSTreeController::SeparatorRole).toBool()) return {size.width(), 8};
  if (index.data(OrraNSTreeController::SectionRole).toBool()) return {size.width(), 26};
  return {size.width(), std::max(size.height(), 36)};
}
