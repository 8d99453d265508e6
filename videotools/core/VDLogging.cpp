// Logging through a sink and the second sink, the toolkit's process-wide switches and the timer table.
#include "videotools/core/VDLogging.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "videotools/core/Thread.h"

std::atomic<bool> g_verbose{false};
std::atomic<bool> g_userAbort{false};
std::atomic<VDLogger*> g_globalLogger{nullptr};
std::atomic<int> extractionCutoffMs{0};

namespace {

// Formats into a bounded line; text past kLineSize - 1 characters is cut.
void formatLine(char* line, const char* format, va_list args) {
  // vsnprintf stops at kLineSize - 1 characters and terminates, so longer output loses its tail.
  std::memset(line, 0, VDLogging::kLineSize);
  std::vsnprintf(line, VDLogging::kLineSize, format, args);
}

}  // namespace

void VDLogging::emit(const char* text) const {
  // The named lock keeps lines from several threads whole and in one order in both sinks.
  ScopedLock lock("log", true);
  logger->log(text);
  // Every line reaches this object's sink and then the second sink, or standard output while none
  // is installed.
  if (VDLogger* second = g_globalLogger.load()) {
    second->log(text);
  } else {
    std::printf("%s\n", text);
  }
}

void VDLogging::log(const char* format, ...) const {
  if (logger == nullptr) return;
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  formatLine(line, format, args);
  va_end(args);
  emit(line);
}

void VDLogging::log(const std::string& text) const {
  if (logger == nullptr) return;
  // Passed through %s, so a percent sign in the text is printed, not read as a format.
  log("%s", text.c_str());
}

void VDLogging::debug(const char* format, ...) const {
  // Debug lines cost nothing, not even formatting, unless setVerbose(true) was called.
  if (!g_verbose || logger == nullptr) return;
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  formatLine(line, format, args);
  va_end(args);
  emit(line);
}

bool VDLogging::getUserAbort() const {
  if (g_userAbort) return true;
  return logger != nullptr && logger->getUserAbort();
}

VDLogger* createStdoutLogger() {
  // A new sink clears the process-wide abort, so an abort set for an earlier job does not stop the
  // next; the caller owns the returned sink.
  g_userAbort = false;
  return new VDStdoutLogger();
}

VDLogger* createFileLogger(const char* path) {
  g_userAbort = false;
  return new VDFileLogger(path);
}

void setGlobalUserAbort() { g_userAbort = true; }

void setVerbose(bool on) { g_verbose = on; }

void abortLogger(VDLogger* sink) {
  // Stops only jobs logging to this sink; setGlobalUserAbort stops all.
  if (sink) sink->setUserAbort(true);
}

void printLoggerTimers(VDLogger* sink) {
  if (sink) sink->printTimers();
}

void resetLoggerTimers(VDLogger* sink) {
  if (sink) sink->resetTimers();
}

void vdlog(VDLogger* sink, const char* format, ...) {
  if (sink == nullptr) return;
  char line[VDLogging::kLineSize];
  va_list args;
  va_start(args, format);
  formatLine(line, format, args);
  va_end(args);
  // Formatted once here, then logged as plain text through a temporary DoLog, so it takes the same
  // lock and second sink as member log.
  DoLog(sink).log("%s", line);
}

void initLibrary() {
  std::printf("Zoroz Izavo Version = %s\n", "22-May-2009 13:00");
  initNamedLockTable();
}

void setExtractionCutoff(int milliseconds) { extractionCutoffMs = milliseconds; }

// ---------------------------------------------------------------- timer table

namespace {

struct TimerSlot {
  int32_t count = 0;
  int32_t startTicks = 0;
  int32_t totalTicks = 0;
  char name[64] = {};
};

// Jobs on several threads may time into the table at once.
std::mutex g_timerTableLock;
TimerSlot g_timerTable[VDLogger::kTimerCount];

// Calls taking an index ignore one outside 0..19.
bool validSlot(int i) { return i >= 0 && i < VDLogger::kTimerCount; }

}  // namespace

void resetTimerTable() {
  std::lock_guard<std::mutex> hold(g_timerTableLock);
  for (TimerSlot& s : g_timerTable) {
    s.count = 0;
    s.totalTicks = 0;
  }
}

void startTimerTable(int i) {
  if (!validSlot(i)) return;
  std::lock_guard<std::mutex> hold(g_timerTableLock);
  // Unlike VDLogger, the table counts at start, so a slot started and never stopped shows a count
  // with no time.
  g_timerTable[i].count += 1;
  g_timerTable[i].startTicks = processorHundredths();
}

void startTimerTable(int i, const char* name) {
  if (!validSlot(i)) return;
  std::lock_guard<std::mutex> hold(g_timerTableLock);
  // Names past 63 characters are cut; a null name empties the slot's name.
  std::snprintf(g_timerTable[i].name, sizeof(g_timerTable[i].name), "%s", name ? name : "");
  g_timerTable[i].count += 1;
  g_timerTable[i].startTicks = processorHundredths();
}

void stopTimerTable(int i) {
  if (!validSlot(i)) return;
  std::lock_guard<std::mutex> hold(g_timerTableLock);
  // A second stop without a new start adds the time from the same start again.
  g_timerTable[i].totalTicks += processorHundredths() - g_timerTable[i].startTicks;
}

void printTimerTable(VDLogger* sink) {
  if (sink == nullptr) return;
  char line[200];
  std::lock_guard<std::mutex> hold(g_timerTableLock);
  for (int i = 0; i < VDLogger::kTimerCount; ++i) {
    const TimerSlot& s = g_timerTable[i];
    if (s.count <= 0) continue;
    // Ticks are printed raw, in hundredths of a second, not converted to milliseconds as
    // printTimers does.
    std::snprintf(line, sizeof(line), "timer[%i] = %li (%li)\n", i, static_cast<long>(s.totalTicks),
                  static_cast<long>(s.count));
    sink->log(line);
  }
}

bool readTimerTable(int i, int32_t* count, int32_t* totalTicks, const char** name) {
  if (!validSlot(i)) return false;
  std::lock_guard<std::mutex> hold(g_timerTableLock);
  if (count) *count = g_timerTable[i].count;
  if (totalTicks) *totalTicks = g_timerTable[i].totalTicks;
  if (name) *name = g_timerTable[i].name;
  return true;
}

// Entry i names logger timer i when passed to setString(i, ...); setString ignores empty entries,
// so those timers print as TimerNN.
const char* const kDecoderTimerNames[VDLogger::kTimerCount] = {
    "", "", "", "", "Thumbnail Total", "ReadSlice", "DecodeSlice", "Write", "Deblocker", "Read Slice Date",
    "Decode MB", "Get Binarization", "Decode SE", "Parition Neighbour", "", "", "", "", "", ""};
