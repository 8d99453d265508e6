#pragma once

#include <QMainWindow>

// The preferences window: closes on Escape, ending any edit in progress.
class PreferencesWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit PreferencesWindow(QWidget* parent = nullptr);
  // Logs, drops the focus (ending an edit) and closes.
  bool closeWindow();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
