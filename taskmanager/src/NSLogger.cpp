// Sends toolkit log lines to the system log.
#include "taskmanager/src/NSLogger.h"

#include "platform/foundation/SystemLog.h"
#include "videotools/core/VDLogging.h"

void NSLogger::log(const char* text) { systemLog("%s\n", text); }

namespace {

NSLogger* installGlobalLogger() {
  static NSLogger logger;
  g_globalLogger = &logger;
  return &logger;
}

NSLogger* const gNSLogger = installGlobalLogger();

}  // namespace

NSLogger* getNSLogger() { return gNSLogger ? gNSLogger : installGlobalLogger(); }
