// Shows the application's modal alerts, each with its own suppression flag.
#include "src/project/src/base/Alerts.h"

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/ErrorPanel.h"

// Answers false at once when the key's flag is set, before any text is looked up, so a suppressed
// two-button alert reads as if its first button had been pressed.
bool Alerts::showAlert(const QString& suppressKey, const QString& messageKey, const QStringList& buttonKeys) {
  bool suppressible = !suppressKey.isEmpty();
  if (suppressible && UserDefaults::standard().boolForKey(suppressKey)) return false;

  AlertRequest request;
  request.message = Bundle::localizedString(messageKey);
  // One or two keys become the buttons in their order; zero keys, or three or more, leave the
  // platform's own button, and only that form may carry the suppression box.
  if (buttonKeys.size() == 1 || buttonKeys.size() == 2) {
    for (const QString& key : buttonKeys) request.buttons << Bundle::localizedString(key);
  } else {
    // Only the plain form offers the box, so only such alerts can be suppressed.
    request.showsSuppressionButton = suppressible;
  }
  AlertResponse response = AlertPresenter::present(request);

  // The flag is stored only when the box was offered, so an alert with buttons never records
  // suppression, even when it has a key.
  if (request.showsSuppressionButton) {
    if (response.suppressionChecked) {
      systemLog(" User wants to suppress\n");
      UserDefaults::standard().setBool(suppressKey, true);
    } else {
      systemLog(" User DOES NOT want to suppress\n");
    }
  }
  // Index 1 is the second button; with a single button key this is false whatever was pressed.
  return buttonKeys.size() == 2 && response.buttonIndex == 1;
}

bool Alerts::showAlert(const QString& suppressKey, const QString& messageKey, bool showCancel, bool showQuit) {
  QStringList buttons;
  if (showCancel) {
    buttons = QStringList{"labelOK", "labelCancel"};
  } else if (showQuit) {
    buttons = QStringList{"labelQuit", "labelDontQuit"};
  }
  // With both flags false the list stays empty, giving the single-button form that can offer
  // suppression.
  return showAlert(suppressKey, messageKey, buttons);
}

void Alerts::showAlert(const QString& suppressKey, const QString& messageKey) {
  showAlert(suppressKey, messageKey, false, false);
}

void Alerts::present(const ServiceOutcome& outcome) {
  switch (outcome.kind) {
    case ServiceOutcome::Kind::Nothing:
      return;
    case ServiceOutcome::Kind::Notice:
      showAlert(outcome.suppressKey, outcome.messageKey);
      return;
    // A failure ignores suppression: it builds its own warning, with the names one per line as the
    // informative text.
    case ServiceOutcome::Kind::Failure: {
      AlertRequest request;
      request.style = AlertRequest::Style::Warning;
      request.message = Bundle::localizedString(outcome.messageKey);
      request.informativeText = outcome.names.join('\n');
      AlertPresenter::present(request);
      return;
    }
    case ServiceOutcome::Kind::ErrorPanel:
      ErrorPanel::show(outcome.errorCode);
      return;
  }
}
