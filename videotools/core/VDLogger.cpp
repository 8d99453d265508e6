// Log sinks (standard output, file, string) with progress, user abort and the 20 stopwatch timers.
#include "videotools/core/VDLogger.h"

#include "videotools/core/VDLogging.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

// Scales clock() ticks to hundredths: with CLOCKS_PER_SEC 1000000, 2500000 ticks give 250.
int32_t processorHundredths() {
  // 64-bit product: clock() * 100 overflows 32 bits after a few seconds.
  return static_cast<int32_t>(static_cast<int64_t>(std::clock()) * 100 / CLOCKS_PER_SEC);
}

void VDLogger::setPercentage(double value) { percentage = value; }

void VDLogger::setPercentage(int position, int total) {
  setPercentage(static_cast<unsigned long long>(static_cast<long long>(position)),
                static_cast<unsigned long long>(static_cast<long long>(total)));
}

void VDLogger::setPercentage(unsigned long long position, unsigned long long total) {
  // A zero total yields -1 instead of a division by zero; otherwise position 3 of total 4 gives
  // 75.0.
  if (total == 0) {
    setPercentage(-1.0);
    return;
  }
  setPercentage(100.0 * static_cast<double>(position) / static_cast<double>(total));
}

void VDLogger::setUserAbort(bool abort) { userAbort = abort; }

// g_userAbort stops every sink's job, this flag only this sink's.
bool VDLogger::getUserAbort() { return userAbort || g_userAbort; }

double VDLogger::getPercentage() { return percentage; }

const char* VDLogger::getString() { return nullptr; }

void VDLogger::startTimer(int i) { timers[i].startTicks = processorHundredths(); }

// Only a stop counts a pair; without a start since the last stop it measures from 0, the whole
// processor time so far.
void VDLogger::stopTimer(int i) {
  Timer& t = timers[i];
  t.count += 1;
  t.totalTicks += processorHundredths() - t.startTicks;
  t.startTicks = 0;
}

// Appends, so a second call for the same timer lengthens its name; null or empty text changes
// nothing.
void VDLogger::setString(int i, const char* text) {
  if (text == nullptr || *text == '\0') return;
  names[i] += text;
}

// Names and start marks stay, so a timer running across a reset can still be stopped.
void VDLogger::resetTimers() {
  for (Timer& t : timers) {
    t.count = 0;
    t.totalTicks = 0;
  }
}

void VDLogger::printTimers() {
  log("---Timers---");
  char line[200];
  for (int i = 0; i < kTimerCount; ++i) {
    const Timer& t = timers[i];
    // Timers never stopped are left out; ticks times 10 give milliseconds, so 37 ticks print as
    // 370ms.
    if (t.count == 0) continue;
    auto name = names.find(i);
    if (name != names.end()) {
      std::snprintf(line, sizeof(line), "  %s = %lims (%li)", name->second.c_str(),
                    static_cast<long>(t.totalTicks) * 10, static_cast<long>(t.count));
    } else {
      std::snprintf(line, sizeof(line), "  Timer%02i = %lims (%li)", i,
                    static_cast<long>(t.totalTicks) * 10, static_cast<long>(t.count));
    }
    log(line);
  }
}

void VDStdoutLogger::log(const char* text) { std::puts(text); }

VDFileLogger::VDFileLogger(const char* path) : file(std::fopen(path, "wt")) {}

VDFileLogger::~VDFileLogger() {
  if (file) std::fclose(file);
}

void VDFileLogger::log(const char* text) {
  if (!file) return;
  std::fprintf(file, "%s\n", text);
  std::fflush(file);
}

VDStringLogger::VDStringLogger(unsigned int size)
    : buffer(static_cast<char*>(std::calloc(size ? size : 1, 1))), capacity(size) {
  if (buffer == nullptr) std::abort();
}

VDStringLogger::~VDStringLogger() { std::free(buffer); }

void VDStringLogger::log(const char* text) {
  if (full) return;
  size_t n = std::strlen(text);
  // Longer text is cut: 2500 characters keep 1999 plus the newline.
  size_t kept = n <= static_cast<size_t>(kMaxLine) ? n : static_cast<size_t>(kMaxLine) - 1;
  size_t lineSize = kept + 1;
  // The >= keeps a zero byte after the last line: with capacity 10 and length 4, a line storing 5
  // bytes fits, one storing 6 does not.
  if (static_cast<size_t>(length) + lineSize >= capacity) {
    full = true;
    return;
  }
  std::memcpy(buffer + length, text, kept);
  buffer[length + kept] = '\n';
  length += static_cast<int32_t>(lineSize);
}

const char* VDStringLogger::getString() { return buffer; }

int VDStringLogger::copyString(char* destination) {
  // Copies the terminating zero too, so destination needs getLength() + 1 bytes.
  std::memcpy(destination, buffer, static_cast<size_t>(length) + 1);
  return length;
}
