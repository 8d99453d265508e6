// The density sheet shown before filmstrips of an event are made again.
#include "src/project/src/window/sourcelist/FilmstripPopupController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/GlobalValues.h"

// Built once as a sheet, with popup() refreshing the label and the slider on each run.
FilmstripPopupController::FilmstripPopupController(QWidget* parent) : QDialog(parent, Qt::Sheet) {
  setObjectName(QStringLiteral("FilmstripPopup"));
  auto* layout = new QVBoxLayout(this);
  labelFilmstripRegen_ = new QLabel();
  layout->addWidget(labelFilmstripRegen_);
  thumbnailDensitySlider_ = new QSlider(Qt::Horizontal);
  // Density runs from 0 to kMaxDensity (20), with tick marks under the slider.
  thumbnailDensitySlider_->setRange(0, kMaxDensity);
  thumbnailDensitySlider_->setTickPosition(QSlider::TicksBelow);
  layout->addWidget(thumbnailDensitySlider_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  cancelButton_ = new QPushButton(Bundle::localizedString("labelCancel"));
  doneButton_ = new QPushButton(Bundle::localizedString("labelDone"));
  doneButton_->setDefault(true);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(doneButton_);
  layout->addLayout(buttons);
  connect(doneButton_, &QPushButton::clicked, this, [this] { done(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
}

void FilmstripPopupController::popup(QWidget* owner) {
  labelFilmstripRegen_->setText(Bundle::localizedString("labelThumbnailDensity"));
  // Each run starts from the stored preference; QSlider clamps a stored value outside 0 to 20 into
  // that range.
  thumbnailDensitySlider_->setValue(int(UserDefaults::standard().integerForKey(OrraThumbnailDensitySliderKey)));
  // Cleared here, so a Cancel from an earlier run does not carry over.
  cancelled_ = false;
  // Parented to the owner's top-level window so the sheet covers the whole window; with a null
  // owner the current parent stays.
  if (owner) setParent(owner->window(), Qt::Sheet);
  setWindowModality(Qt::WindowModal);
  exec();
  // The sheet is hidden before popup() returns, whichever way exec() ended.
  hide();
}

void FilmstripPopupController::done() { accept(); }

void FilmstripPopupController::cancel() {
  cancelled_ = true;
  reject();
}

// Read after popup() returns; it holds the slider's value even after Cancel, so callers check
// wasCancelled() first.
int FilmstripPopupController::density() const { return thumbnailDensitySlider_->value(); }
