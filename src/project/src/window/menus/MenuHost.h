#pragma once

#include "src/project/src/window/menus/MenuResponder.h"

// The window the context menus belong to: the first responder to their
// actions, and the import modes that narrow the media and poster menus.
// Main thread.
class MenuHost : public MenuResponder {
 public:
  virtual bool inImportMode() const = 0;
};
