// The hover pop-over of the filmstrip view: a bubble with an arrow at a point.
#include "src/project/src/filmstrip/FilmstripPopover.h"

#include <QPainter>
#include <QPainterPath>

// The ToolTip and frameless flags make a separate top-level window. It can therefore extend past
// the view and the window it points into.
FilmstripPopover::FilmstripPopover(QWidget* parentWindow)
    : QWidget(parentWindow, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  // The translucent background keeps the corners outside the rounded bubble clear. Mouse
  // transparency keeps hover events going to the view underneath, so the view can keep moving the
  // bubble.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The window is 90 by 38: the bubble plus the arrow below it.
  setFixedSize(kContentWidth, kContentHeight + int(kArrowHeight));
}

void FilmstripPopover::setText(const QString& text) {
  // Skipping an unchanged text avoids a repaint on every mouse move inside the same cell.
  if (text == text_) return;
  text_ = text;
  update();
}

void FilmstripPopover::attachTo(QPoint globalPoint) {
  // The window is centred on x and its bottom is kDistance above the point. For example, (500,300)
  // moves it to (455,260).
  move(globalPoint.x() - width() / 2, globalPoint.y() - height() - int(kDistance));
}

void FilmstripPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The outline is inset by half the pen width so the stroke stays inside the widget.
  const qreal inset = kBorderWidth / 2;
  const QRectF bubble(inset, inset, width() - kBorderWidth, kContentHeight - kBorderWidth);
  QPainterPath path;
  path.addRoundedRect(bubble, 6.0, 6.0);
  const qreal mid = width() / 2.0;
  QPainterPath arrow;
  // The arrow's base starts one pixel inside the bubble, so their union has no seam. Its base is
  // 14 wide and its tip is near the window's bottom edge.
  arrow.moveTo(mid - kArrowBaseWidth, bubble.bottom() - 1);
  arrow.lineTo(mid, height() - inset);
  arrow.lineTo(mid + kArrowBaseWidth, bubble.bottom() - 1);
  arrow.closeSubpath();
  // The bubble and the arrow are merged into one path, so a single stroke outlines both without a
  // line between them.
  path = path.united(arrow);
  painter.setPen(QPen(Qt::white, kBorderWidth));
  painter.setBrush(QColor(0, 0, 0, 200));
  painter.drawPath(path);
  // The label sits 10 points down in a 15-point line.
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 10 - 3, kContentWidth, 15), Qt::AlignCenter, text_);
}
