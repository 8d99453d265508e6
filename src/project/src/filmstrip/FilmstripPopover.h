#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

// A small frameless window attached to a point of its parent window, with an
// arrow pointing at the point from below the bubble: the hover time of a
// filmstrip cell.
class FilmstripPopover : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kContentWidth = 90;
  static constexpr int kContentHeight = 30;
  static constexpr qreal kBorderWidth = 1.0;
  static constexpr qreal kArrowBaseWidth = 7.0;
  static constexpr qreal kArrowHeight = 8.0;
  static constexpr qreal kDistance = 2.0;

  explicit FilmstripPopover(QWidget* parentWindow);

  void setText(const QString& text);
  QString text() const { return text_; }
  // Moves the arrow's tip to the point, given in global coordinates.
  void attachTo(QPoint globalPoint);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};
