#include "videotools/api/VDFactory.h"

#include "videotools/core/VDLogging.h"

VDStringLogger* createStringLogger(unsigned int capacity) {
  g_userAbort = false;
  return new VDStringLogger(capacity);
}
