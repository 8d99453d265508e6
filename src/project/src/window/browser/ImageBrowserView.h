#pragma once

#include <QListView>

// The thumbnail browser's view: an icon-mode list that reports right clicks
// on a cell or on the background. Main thread.
class ImageBrowserView : public QListView {
  Q_OBJECT
 public:
  explicit ImageBrowserView(QWidget* parent = nullptr);
  // Selects the one row (a user's click).
  void setCurrentRow(int row);

 Q_SIGNALS:
  void cellRightClicked(int row, const QPoint& globalPos);
  void backgroundRightClicked(const QPoint& globalPos);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};
