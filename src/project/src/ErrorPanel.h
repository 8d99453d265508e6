#pragma once

#include <functional>

// The numbered error panel of the window layer, as the library layer raises
// it (always modal, without a file). The window layer installs the panel;
// without one the code is logged.
class ErrorPanel {
 public:
  using Presenter = std::function<void(int code)>;
  static void install(Presenter presenter);
  static void show(int code);
};
