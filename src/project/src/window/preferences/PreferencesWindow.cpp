// The preferences window: Escape closes it.
#include "src/project/src/window/preferences/PreferencesWindow.h"

#include <QKeyEvent>

#include "platform/foundation/SystemLog.h"

PreferencesWindow::PreferencesWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("PreferencesWindow"));
}

// The base window handles the key first. Escape then closes through closeWindow, so it logs and
// ends an edit in progress like any other closing.
void PreferencesWindow::keyPressEvent(QKeyEvent* event) {
  QMainWindow::keyPressEvent(event);
  if (event->key() == Qt::Key_Escape) closeWindow();
}

bool PreferencesWindow::closeWindow() {
  systemLog(" closing Preferences\n");
  // Clearing the focus makes a field that is mid-edit finish its edit before the window goes.
  if (QWidget* focus = focusWidget()) focus->clearFocus();
  return close();
}
