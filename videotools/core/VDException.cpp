// The toolkit's error: a bounded message, printed once when made, and a printf-style maker.
#include "videotools/core/VDException.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

VDException::VDException(const char* message) {
  text[0] = '\0';
  if (message == nullptr) return;
  // Copies keep the text but print nothing: the line is printed once, here.
  std::snprintf(text, sizeof(text), "%s", message);
  std::printf("VDException: %s\n", text);
}

VDException VDException::format(const char* fmt, ...) {
  char buffer[kTextSize];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  return VDException(buffer);
}

bool VDException::refusesCoding(const char* message) {
  if (message == nullptr) return false;
  return std::strstr(message, "implemented") != nullptr || std::strncmp(message, "Unsupported ", 12) == 0;
}
