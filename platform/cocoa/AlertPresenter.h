#pragma once

#include <QString>
#include <QStringList>

// A modal alert as the library layer asks for it; the window layer shows it.
struct AlertRequest {
  enum class Style { Informational, Warning, Critical };
  Style style = Style::Informational;
  QString message;          // already localized
  QString informativeText;  // already localized; may be empty
  // Localized titles in the order they are added; empty means the platform's
  // single default button ("OK").
  QStringList buttons;
  bool showsSuppressionButton = false;
};

struct AlertResponse {
  // 0 for the first button, 1 for the second, ...
  int buttonIndex = 0;
  bool suppressionChecked = false;
};

// Shows alerts modally. The window layer installs one at start-up; without
// one, an alert is logged and answered as if its first button was pressed
// with the suppression box left off (a headless run never blocks).
class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  // Called on any thread; returns once the user has answered. An
  // implementation that needs the main thread goes through
  // MainThread::invokeAndWait.
  virtual AlertResponse runModal(const AlertRequest& request) = 0;

  // The installed presenter is not owned; it must outlive its use. nullptr
  // removes it.
  static void install(AlertPresenter* presenter);
  static AlertPresenter* installed();
  // Through the installed presenter, or the headless answer.
  static AlertResponse present(const AlertRequest& request);
};
