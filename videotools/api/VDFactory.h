#pragma once

#include "videotools/core/VDLogger.h"

// A new in-memory logger of the given capacity, owned by the caller. Making a
// logger for a new job clears the process-wide user abort.
VDStringLogger* createStringLogger(unsigned int capacity);
