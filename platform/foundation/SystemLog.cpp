// Writes time-stamped log lines with program name and process id to standard error.
#include "platform/foundation/SystemLog.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

extern char* program_invocation_short_name;

void systemLog(const char* format, ...) {
  char text[20000];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);

  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  // One fprintf per line, so lines of concurrent threads do not interleave.
  std::fprintf(stderr, "%s.%03ld %s[%d] %s", stamp, static_cast<long>(now.tv_usec / 1000),
               program_invocation_short_name, static_cast<int>(getpid()), text);
}
