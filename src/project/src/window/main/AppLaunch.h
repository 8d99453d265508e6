#pragma once

// Whether a display server can be reached (X11, Wayland, or a platform chosen
// with QT_QPA_PLATFORM); the application checks before Qt would abort.
bool displayAvailable();
