// Prints a QuickTime time (seconds since 1904) as local time.
#include "videotools/containers/QTDataTime.h"

#include <cstring>
#include <ctime>

// Four-byte values are subtracted in 32 bits and read as signed, so times before 1970 give
// negative seconds.
const char* QTDataTime::getString() {
  // The 66 years from 1904 to 1970.
  long long seconds;
  if (size <= 4)
    seconds = static_cast<int32_t>(static_cast<uint32_t>(value) - 2082844800u);
  else
    seconds = static_cast<long long>(value) - 2082844800LL;
  time_t when = static_cast<time_t>(seconds);
  struct tm local;
  char buffer[64];
  // When conversion fails, the plain seconds count is printed instead.
  if (localtime_r(&when, &local) == nullptr || asctime_r(&local, buffer) == nullptr) return format("%lld", seconds);
  size_t length = strlen(buffer);
  // Removes the newline that asctime_r leaves at the end.
  if (length > 0 && buffer[length - 1] == '\n') buffer[length - 1] = '\0';
  return format("%s", buffer);
}
