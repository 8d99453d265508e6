// The plain coloured view behind the main window's progress page.
#include "src/project/src/window/shared/OrraView.h"

#include <QPaintEvent>
#include <QPainter>

OrraView::OrraView(QWidget* parent) : QWidget(parent) {}

void OrraView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), useColour_ ? *useColour_ : painter.pen().color());
}
