#pragma once

#include <QStackedWidget>

// PLACE-HOLDER for the information pane that a later change brings: its two
// tabs (0: one media item, 1: a summary) as empty pages.
class InfoViewController : public QStackedWidget {
  Q_OBJECT
 public:
  explicit InfoViewController(QWidget* parent = nullptr);
  void setTabView(int index) { setCurrentIndex(index); }
};
