#pragma once

#include <QString>
#include <QVariant>

class QWidget;

// What the import road asks of the window that shows it: a parent for its
// panels, the page to show, and the controls that wait while candidates are
// gathered. The road keeps its own mode, candidates and progress page.
class DeviceImportHost {
 public:
  virtual ~DeviceImportHost() = default;

  // The window to own panels and choosers.
  virtual QWidget* importHostWidget() = 0;
  // The bottom bar's controls, off while candidates are gathered.
  virtual void bottomToolbar(bool enabled) = 0;
  // Back to the library's start-up view.
  virtual void selectStartupView(const QVariant& which) = 0;
  virtual void switchToTabWithIdentifier(const QString& identifier) = 0;
};
