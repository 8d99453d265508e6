// The progress sheet: a message with a busy indicator, or with an OK button.
#include "src/project/src/window/main/ProgressHUDController.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "platform/cocoa/Bundle.h"

// Starts as a sheet that is modal only to its parent window. Every child widget is parented to the
// dialog, so the dialog owns and deletes them.
ProgressHUDController::ProgressHUDController(bool showProgress, QWidget* parent)
    : QDialog(parent, Qt::Sheet),
      genericLabel_(new QLabel(this)),
      progressIndicator_(new QProgressBar(this)),
      okButton_(new QPushButton(this)),
      moreInfoButton_(new QPushButton(this)) {
  setObjectName(QStringLiteral("ProgressHUD"));
  setWindowModality(Qt::WindowModal);
  genericLabel_->setAlignment(Qt::AlignCenter);
  genericLabel_->setWordWrap(true);
  progressIndicator_->setTextVisible(false);
  // OK ends the sheet through finished(), which also marks it cancelled.
  connect(okButton_, &QPushButton::clicked, this, [this] { finished(); });
  moreInfoButton_->setObjectName(QStringLiteral("moreInfoButton"));
  moreInfoButton_->hide();
  connect(moreInfoButton_, &QPushButton::clicked, this, [this] {
    // With no details callback set, a click does nothing; the sheet stays up either way.
    if (details_) details_();
  });
  // This default message holds until show() or setHUDMessage() replaces it. setHUDMessage alone
  // does not relabel the sheet until setupPanel runs again.
  hudMessage_ = Bundle::localizedString("labelLoading");
  setupPanel(showProgress);
}

void ProgressHUDController::setupPanel(bool withProgress) {
  okButton_->setText(Bundle::localizedString("labelOK"));
  genericLabel_->setText(hudMessage_);
  if (withProgress) {
    // A zero range is Qt's indeterminate, animated bar.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->show();
    okButton_->hide();
    moreInfoButton_->hide();
    // Fixed 155 x 90: the label spans 155 - 2 x 8 = 139 points, and the bar spans 155 - 2 x 20 =
    // 115 points.
    setFixedSize(155, 90);
    genericLabel_->setGeometry(8, 8, 139, 40);
    progressIndicator_->setGeometry(20, 56, 115, 16);
  } else {
    progressIndicator_->setRange(0, 100);
    progressIndicator_->hide();
    okButton_->show();
    // The message takes the lines it needs: a long one is never cut off.
    const bool details = static_cast<bool>(details_);
    moreInfoButton_->setText(Bundle::localizedString("txtFailedMoreInfo"));
    moreInfoButton_->setVisible(details);
    // The text width is what is left after three 8-point gaps and the buttons: 325 - 24 - 72 = 229
    // without "More Info", and 420 - 24 - 168 = 228 with it.
    const int width = details ? 420 : 325;
    const int buttons = details ? 2 * 80 + 8 : 72;
    const int textWidth = width - 8 - 8 - buttons - 8;
    const int textHeight = std::max(37, genericLabel_->heightForWidth(textWidth));
    // One line keeps the sheet's 45 points; more lines get a margin above and below.
    const int height = textHeight <= 37 ? 45 : textHeight + 16;
    setFixedSize(width, height);
    genericLabel_->setGeometry(8, (height - textHeight) / 2, textWidth, textHeight);
    // Buttons are 28 high and centred, so in a 45-point sheet they sit at y 8 after integer
    // division. OK is flush right at x 245 on its own, or at x 332 with the 80-point "More Info"
    // at x 244 to its left.
    const int buttonTop = (height - 28) / 2;
    okButton_->setGeometry(width - 8 - (details ? 80 : 72), buttonTop, details ? 80 : 72, 28);
    if (details) moreInfoButton_->setGeometry(width - 8 - 80 - 8 - 80, buttonTop, 80, 28);
  }
}

void ProgressHUDController::show(QWidget* owner, bool showProgress, const QString& message) {
  details_ = nullptr;
  hudMessage_ = message;
  setupPanel(showProgress);
  cancelled_ = false;
  // Reparenting moves the sheet onto the owner's top-level window. Passing windowFlags() keeps the
  // Sheet flag that setParent would otherwise reset.
  if (owner && parentWidget() != owner->window()) setParent(owner->window(), windowFlags());
  // open() shows the sheet window-modal and returns without waiting for the user.
  open();
}

void ProgressHUDController::showWithDetails(QWidget* owner, const QString& message, std::function<void()> details) {
  // show() clears details_ and lays out without the extra button, so the callback is stored
  // afterwards and the layout is redone at the wider width.
  show(owner, false, message);
  details_ = std::move(details);
  setupPanel(false);
}

void ProgressHUDController::setProgress(double value) {
  // Ignored while the range is 0..0, which is the indeterminate bar; otherwise the value is
  // truncated to an int.
  if (progressIndicator_->maximum() > 0) progressIndicator_->setValue(static_cast<int>(value));
}

void ProgressHUDController::finished() {
  // Resetting the range ends the indeterminate animation.
  progressIndicator_->setRange(0, 100);
  hide();
  // cancelled_ stays true until the next show(); it is also true before the first one.
  cancelled_ = true;
}
