#pragma once

#include <QString>
#include <QStringList>

#include "src/project/src/base/ServiceOutcome.h"

// Modal alerts through the installed AlertPresenter, each with a suppression
// flag of its own; texts are keys of the strings table "InfoPlist". Runs on
// the calling thread: the window calls it from the main thread.
class Alerts {
 public:
  // An empty suppress key gives an alert that cannot be suppressed. With a
  // key whose boolean user default is set, nothing is shown. Two button keys:
  // answers true when the second was pressed. No button keys: the platform's
  // button and, with a key, the suppression box, whose use stores true under
  // the key. Any other count answers false.
  static bool showAlert(const QString& suppressKey, const QString& messageKey, const QStringList& buttonKeys);
  // "labelOK"/"labelCancel" with showCancel, else "labelQuit"/"labelDontQuit"
  // with showQuit, else no buttons.
  static bool showAlert(const QString& suppressKey, const QString& messageKey, bool showCancel, bool showQuit);
  static void showAlert(const QString& suppressKey, const QString& messageKey);
  // Shows what a service's action came to: a notice through showAlert, a
  // failure as a warning naming the files, an error code through ErrorPanel.
  static void present(const ServiceOutcome& outcome);
};
