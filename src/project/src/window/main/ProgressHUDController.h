#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// A sheet on a window with a short message: a spinning indicator while
// something loads (155 x 90), or an OK button to tell the user something
// (325 wide, taller when the message needs more lines). Made once per main
// window and reused.
class ProgressHUDController : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressHUDController(bool showProgress, QWidget* parent = nullptr);

  void setupPanel(bool withProgress);
  // Arranges the look and opens the sheet on the owner's window; returns at once.
  void show(QWidget* owner, bool showProgress, const QString& message);
  // A message with OK and a "More Info…" button that calls details (the
  // sheet stays up); the next show() drops the button again.
  void showWithDetails(QWidget* owner, const QString& message, std::function<void()> details);
  void setProgress(double value);
  // Stops the indicator, ends the sheet and marks it cancelled.
  void finished();

  QString HUDMessage() const { return hudMessage_; }
  void setHUDMessage(const QString& message) { hudMessage_ = message; }
  bool cancelled() const { return cancelled_; }

  QLabel* genericLabel() const { return genericLabel_; }
  QProgressBar* progressIndicator() const { return progressIndicator_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* moreInfoButton() const { return moreInfoButton_; }

 private:
  bool cancelled_ = true;
  QLabel* genericLabel_;
  QProgressBar* progressIndicator_;
  QPushButton* okButton_;
  QPushButton* moreInfoButton_;
  std::function<void()> details_;
  QString hudMessage_;
};
