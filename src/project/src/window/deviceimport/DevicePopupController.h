#pragma once

#include <QDialog>

#include "src/project/src/devices/OrraDevice.h"

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// The device chooser: a modal sheet over the main window listing the
// devices by volume name. Entries are told apart by their names only, so
// callers refuse two devices of one name before opening it.
class DevicePopupController : public QDialog {
  Q_OBJECT
 public:
  explicit DevicePopupController(QWidget* parent = nullptr);

  static QString windowNibName() { return QStringLiteral("DevicePopup"); }
  // Fills the list from devices and runs the sheet on owner's window until OK or Cancel.
  void popup(QWidget* owner, const OrraDevice::List& devices);
  void ok();
  void cancel();
  // Escape cancels too.
  void reject() override { cancel(); }
  bool wasCancelled() const { return cancelled_; }
  // The chosen entry, -1 when none.
  int deviceSelected() const;

  QComboBox* deviceSelect() const { return deviceSelect_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  bool cancelled_ = false;
  QComboBox* deviceSelect_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QLabel* labelDeviceTitle_;
  QLabel* labelDeviceHeading_;
  QLabel* labelDeviceSelector_;
};
