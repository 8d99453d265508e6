// Error texts naming the file and the system's reason for a failed call.
#include "videotools/bd/BDSystemError.h"

#include <cstring>

namespace bdfile {

std::string failureText(const char* text, const std::string& path, int error) {
  char reason[256];
  // The GNU form returns the text, which need not be in the buffer.
  const char* said = ::strerror_r(error, reason, sizeof(reason));
  return std::string(text) + " " + path + ": " + said;
}

}  // namespace bdfile
