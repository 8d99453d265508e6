// The device chooser sheet: one entry per device, OK or Cancel.
#include "src/project/src/window/deviceimport/DevicePopupController.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "platform/cocoa/Bundle.h"

// Builds the widgets and the layout only once. Every visible text is set in popup instead, so each
// showing reads the localized strings again.
DevicePopupController::DevicePopupController(QWidget* parent) : QDialog(parent) {
  setObjectName(windowNibName());
  deviceSelect_ = new QComboBox();
  deviceSelect_->setObjectName(QStringLiteral("deviceSelect"));
  ok_ = new QPushButton();
  ok_->setObjectName(QStringLiteral("ok"));
  ok_->setDefault(true);
  cancel_ = new QPushButton();
  cancel_->setObjectName(QStringLiteral("cancel"));
  labelDeviceTitle_ = new QLabel();
  labelDeviceHeading_ = new QLabel();
  labelDeviceHeading_->setWordWrap(true);
  labelDeviceSelector_ = new QLabel();
  labelDeviceTitle_->hide();  // the window title carries it

  auto* column = new QVBoxLayout(this);
  column->addWidget(labelDeviceTitle_);
  column->addWidget(labelDeviceHeading_);
  auto* chooser = new QHBoxLayout();
  chooser->addWidget(labelDeviceSelector_);
  chooser->addWidget(deviceSelect_, 1);
  column->addLayout(chooser);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(ok_);
  column->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, [this] { ok(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
}

void DevicePopupController::popup(QWidget* owner, const OrraDevice::List& devices) {
  ok_->setText(loc("labelOK"));
  cancel_->setText(loc("labelCancel"));
  setWindowTitle(loc("labelDeviceTitle"));
  labelDeviceTitle_->setText(loc("labelDeviceTitle"));
  labelDeviceHeading_->setText(loc("labelDeviceHeading"));
  labelDeviceSelector_->setText(loc("labelDeviceSelector"));
  deviceSelect_->clear();
  // A null device still gets an entry, with an empty name. This keeps each combo index equal to
  // that device's position in devices, which deviceSelected relies on.
  for (const auto& device : devices) deviceSelect_->addItem(device ? device->volumeName() : QString());
  // Reset before every run, so a Cancel from an earlier showing does not carry over into this
  // run's wasCancelled.
  cancelled_ = false;
  // A sheet: modal to the owner's window only.
  if (owner) setParent(owner->window(), Qt::Dialog | Qt::Sheet);
  setWindowModality(Qt::WindowModal);
  // exec blocks in its own event loop until ok or cancel calls done. The dialog is then hidden so
  // it can be reused for the next popup.
  exec();
  hide();
}

void DevicePopupController::ok() { done(QDialog::Accepted); }

void DevicePopupController::cancel() {
  // Set before done, so wasCancelled is already true when exec returns in popup. Escape also
  // reaches this path through reject.
  cancelled_ = true;
  done(QDialog::Rejected);
}

// An index into the devices last passed to popup, because entries were added in that list's order.
int DevicePopupController::deviceSelected() const { return deviceSelect_->currentIndex(); }
