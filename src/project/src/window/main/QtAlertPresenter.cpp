// Modal message boxes for the alerts the library layer asks for.
#include "src/project/src/window/main/QtAlertPresenter.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"

// The box is built and run inside the main-thread call. response is captured by reference, filled
// there, then returned to the waiting caller.
AlertResponse QtAlertPresenter::runModal(const AlertRequest& request) {
  AlertResponse response;
  MainThread::invokeAndWait([&] {
    QMessageBox alert;
    // Any style other than Critical or Warning gets the information icon.
    alert.setIcon(request.style == AlertRequest::Style::Critical  ? QMessageBox::Critical
                  : request.style == AlertRequest::Style::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information);
    alert.setText(request.message);
    alert.setInformativeText(request.informativeText);
    QList<QAbstractButton*> buttons;
    // Every button has the accept role, and the caller gets back the button's index in this list,
    // not its role. With no titles given, a single localized OK is the only button.
    for (const QString& title : request.buttons) buttons << alert.addButton(title, QMessageBox::AcceptRole);
    if (buttons.isEmpty()) buttons << alert.addButton(Bundle::localizedString("labelOK"), QMessageBox::AcceptRole);
    QCheckBox* suppress = nullptr;
    if (request.showsSuppressionButton) {
      suppress = new QCheckBox(Bundle::localizedString("labelDoNotShowAgain"));
      // The message box takes ownership of the check box; its state is read before the box goes
      // out of scope.
      alert.setCheckBox(suppress);
    }
    alert.exec();
    // indexOf gives -1 when the clicked button is not one of these, and that is clamped to the
    // first button.
    response.buttonIndex = std::max<qsizetype>(0, buttons.indexOf(alert.clickedButton()));
    response.suppressionChecked = suppress && suppress->isChecked();
  });
  return response;
}
