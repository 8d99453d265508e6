#pragma once

#include "videotools/core/VDLogger.h"

// Sends toolkit log lines to the system log.
class NSLogger : public VDLogger {
 public:
  void log(const char* text) override;
};

// The process-wide instance, installed as the toolkit's second sink before main.
NSLogger* getNSLogger();
