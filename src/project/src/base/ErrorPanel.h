#pragma once

#include <functional>

// The numbered error panel of the window layer, as the library layer raises
// it (always modal, without a file). The window layer installs the panel;
// without one the code is logged.
class ErrorPanel {
 public:
  // The library's own troubles at start-up and while saving.
  static constexpr int kLibraryCannotReadCode = 27;   // not a library, damaged, or unreadable
  static constexpr int kLibraryCannotWriteCode = 28;  // the file or its folder cannot be written
  static constexpr int kLibraryNewerVersionCode = 29; // made by a newer version of the application
  static constexpr int kLibrarySaveFailedCode = 30;   // a change could not be saved

  using Presenter = std::function<void(int code)>;
  static void install(Presenter presenter);
  // Through the presenter, on the calling thread; returns once it has.
  static void show(int code);
  // Queued for the main thread; returns at once, so a worker never waits
  // for the panel. A code already queued or showing is not queued again:
  // a run of failures brings up one panel, not one each.
  static void post(int code);
};
