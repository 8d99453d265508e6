#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "videotools/core/VDLogger.h"

// Process-wide switches of the toolkit.
extern std::atomic<bool> g_verbose;
extern std::atomic<bool> g_userAbort;
// Second sink of every logged line; standard output while none is installed.
extern std::atomic<VDLogger*> g_globalLogger;

// Base of nearly every toolkit class: a pointer to a sink, never owned.
class VDLogging {
 public:
  static constexpr int kLineSize = 20000;

  VDLogging() = default;
  explicit VDLogging(VDLogger* sink) : logger(sink) {}
  virtual ~VDLogging() = default;

  void setLogger(VDLogger* sink) { logger = sink; }
  VDLogger* getLogger() const { return logger; }

  void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Text from elsewhere is logged as it stands, never used as a format.
  void log(const std::string& text) const;
  void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  bool getUserAbort() const;

 protected:
  VDLogger* logger = nullptr;

 private:
  void emit(const char* text) const;
};

// A logging object with nothing of its own, made around a given sink.
class DoLog : public VDLogging {
 public:
  explicit DoLog(VDLogger* sink) : VDLogging(sink) {}
};

VDLogger* createStdoutLogger();
VDLogger* createFileLogger(const char* path);
// C linkage: the flat interface offers these to C programs as they are.
extern "C" void setGlobalUserAbort();
void setVerbose(bool on);
void abortLogger(VDLogger* sink);
void printLoggerTimers(VDLogger* sink);
void resetLoggerTimers(VDLogger* sink);
void vdlog(VDLogger* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
extern "C" void initLibrary();

// Process-wide timer table of the reference-decoder adapters; every call takes the table's lock,
// so jobs on several threads may use it at once.
void resetTimerTable();
void startTimerTable(int i);
void stopTimerTable(int i);
void startTimerTable(int i, const char* name);
void printTimerTable(VDLogger* sink);
// One slot of the table; false for an index outside it. The name stays valid; a later start
// with a name rewrites it.
bool readTimerTable(int i, int32_t* count, int32_t* totalTicks, const char** name);

// Display names of the 20 logger timers of the decoding jobs; empty where a timer has none.
extern const char* const kDecoderTimerNames[VDLogger::kTimerCount];

// Length limit of an extraction in milliseconds; 0 extracts the whole stream.
extern std::atomic<int> extractionCutoffMs;
extern "C" void setExtractionCutoff(int milliseconds);
