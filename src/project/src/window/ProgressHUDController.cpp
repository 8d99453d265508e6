// The progress sheet: a message with a busy indicator, or with an OK button.
#include "src/project/src/window/ProgressHUDController.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/cocoa/Bundle.h"

// The dialog is a window-modal sheet. The OK button runs finished(), and the panel starts out
// showing the loading message.
ProgressHUDController::ProgressHUDController(bool showProgress, QWidget* parent)
    : QDialog(parent, Qt::Sheet),
      genericLabel_(new QLabel(this)),
      progressIndicator_(new QProgressBar(this)),
      okButton_(new QPushButton(this)) {
  setObjectName(QStringLiteral("ProgressHUD"));
  setWindowModality(Qt::WindowModal);
  genericLabel_->setAlignment(Qt::AlignCenter);
  genericLabel_->setWordWrap(true);
  progressIndicator_->setTextVisible(false);
  connect(okButton_, &QPushButton::clicked, this, [this] { finished(); });
  hudMessage_ = Bundle::localizedString("labelLoading");
  setupPanel(showProgress);
}

// The label text is set again from hudMessage_ on every call. In progress mode the panel is 155 x
// 90 with a busy bar and no OK button; otherwise it is 325 x 45 with an OK button and a hidden
// bar.
void ProgressHUDController::setupPanel(bool withProgress) {
  okButton_->setText(Bundle::localizedString("labelOK"));
  genericLabel_->setText(hudMessage_);
  if (withProgress) {
    // A zero range is Qt's indeterminate, animated bar.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->show();
    okButton_->hide();
    setFixedSize(155, 90);
    genericLabel_->setGeometry(8, 8, 139, 40);
    progressIndicator_->setGeometry(20, 56, 115, 16);
  } else {
    // The 0..100 range is restored here so that setProgress works again, since it ignores values
    // while the maximum is 0.
    progressIndicator_->setRange(0, 100);
    progressIndicator_->hide();
    okButton_->show();
    setFixedSize(325, 45);
    genericLabel_->setGeometry(8, 4, 230, 37);
    okButton_->setGeometry(245, 8, 72, 28);
  }
}

// The sheet is moved to the owner's top-level window so it attaches there, and it keeps its own
// window flags. open() shows it modally without blocking, and cancelled_ is cleared for this new
// showing.
void ProgressHUDController::show(QWidget* owner, bool showProgress, const QString& message) {
  hudMessage_ = message;
  setupPanel(showProgress);
  cancelled_ = false;
  if (owner && parentWidget() != owner->window()) setParent(owner->window(), windowFlags());
  open();
}

// Values are ignored while the bar is indeterminate, and the rest are cut to an int, so 42.7 shows
// as 42.
void ProgressHUDController::setProgress(double value) {
  if (progressIndicator_->maximum() > 0) progressIndicator_->setValue(static_cast<int>(value));
}

// The OK button also ends up here, so cancelled_ becomes true whether the sheet was dismissed by
// the user or closed by the code.
void ProgressHUDController::finished() {
  progressIndicator_->setRange(0, 100);
  hide();
  cancelled_ = true;
}
