#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;

// The density sheet of the regenerate-filmstrip action: a slider starting at
// the density preference, Done or Cancel. The density chosen is not stored.
class FilmstripPopupController : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxDensity = 20;

  explicit FilmstripPopupController(QWidget* parent = nullptr);
  // Runs the sheet modally over the owner until Done or Cancel.
  void popup(QWidget* owner);
  using QDialog::done;
  void done();
  void cancel();
  int density() const;
  bool wasCancelled() const { return cancelled_; }

  QSlider* thumbnailDensitySlider() const { return thumbnailDensitySlider_; }
  QPushButton* doneButton() const { return doneButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 private:
  bool cancelled_ = false;
  QLabel* labelFilmstripRegen_ = nullptr;
  QSlider* thumbnailDensitySlider_ = nullptr;
  QPushButton* doneButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};
