#pragma once

#include <QString>

// An object that carries out context-menu actions by their action name
// ("addEventAction:", ...). Menu items carry no target: the menu manager
// offers each action to the window's responder, then to the application's.
class MenuResponder {
 public:
  virtual ~MenuResponder() = default;
  // True when this responder carried the action out.
  virtual bool performMenuAction(const QString& action, int tag) = 0;
  // Enabling of automatically enabled items, by tag.
  virtual bool validateMenuItem(int tag) const = 0;
};
