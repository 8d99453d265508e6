#pragma once
// The text of the VDException a call raises, for tests of refusals.
#include <functional>
#include <string>

#include "videotools/core/VDException.h"

namespace testsupport {

// Empty when the call returns normally.
inline std::string thrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const VDException& e) {
    return e.getText();
  }
  return "";
}

}  // namespace testsupport
