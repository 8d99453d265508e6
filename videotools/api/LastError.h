#pragma once

#include "videotools/core/VDException.h"

// The flat interface's last-error text: at most 999 characters, empty at
// start. A failing call overwrites it and a successful one leaves it alone,
// so read it only after a failure. Each thread has its own text, so a
// failure on one thread never changes what another is reading.
constexpr int kLastErrorSize = 1000;

// Copies the text (cut to 999 characters); null empties it. C linkage: the
// flat interface offers both to C programs.
extern "C" void setLastError(const char* text);
extern "C" const char* getLastError();

// Runs a flat call's work: 1 when it returns, 0 with the exception's text as
// the last error when it throws.
template <typename Work>
int guarded(Work&& work) {
  try {
    work();
    return 1;
  } catch (const VDException& e) {
    setLastError(e.getText());
  } catch (...) {
    setLastError("Unknown Exception Caught");
  }
  return 0;
}
