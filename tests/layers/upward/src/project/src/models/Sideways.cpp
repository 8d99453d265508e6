// A model that reaches up into the window.
#include "src/project/src/models/Sideways.h"
#include "src/project/src/window/main/MainWindowController.h"
