#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

// A log sink that also carries its job's progress, a user-abort flag and
// 20 stopwatch timers with optional display names.
class VDLogger {
 public:
  static constexpr int kTimerCount = 20;

  struct Timer {
    int32_t count = 0;       // completed start/stop pairs
    int32_t totalTicks = 0;  // hundredths of a second of processor time
    int32_t startTicks = 0;  // processor clock at the last start, 0 after a stop
  };

  VDLogger() = default;
  VDLogger(const VDLogger&) = delete;
  VDLogger& operator=(const VDLogger&) = delete;

  // The text carries no newline; each sink adds its own.
  virtual void log(const char* text) = 0;
  virtual ~VDLogger() = default;

  virtual void setPercentage(double value);
  virtual void setPercentage(int position, int total);
  virtual void setPercentage(unsigned long long position, unsigned long long total);
  virtual void setUserAbort(bool abort);
  virtual bool getUserAbort();
  virtual double getPercentage();
  virtual const char* getString();

  void startTimer(int i);
  void stopTimer(int i);
  void setString(int i, const char* text);
  void resetTimers();
  void printTimers();
  const Timer& timer(int i) const { return timers[i]; }

 protected:
  std::atomic<double> percentage{0.0};
  std::atomic<bool> userAbort{false};
  Timer timers[kTimerCount];
  std::map<int, std::string> names;
};

// Processor time in hundredths of a second, the unit the timer report assumes.
int32_t processorHundredths();

class VDStdoutLogger : public VDLogger {
 public:
  void log(const char* text) override;
};

class VDFileLogger : public VDLogger {
 public:
  explicit VDFileLogger(const char* path);
  ~VDFileLogger() override;
  void log(const char* text) override;
  bool isOpen() const { return file != nullptr; }

 private:
  FILE* file = nullptr;
};

// Collects lines in a fixed buffer; once a line does not fit, nothing more
// is kept, so the beginning of a job's log always survives.
class VDStringLogger : public VDLogger {
 public:
  static constexpr int kMaxLine = 2000;  // stored bytes per line, newline included

  explicit VDStringLogger(unsigned int capacity);
  ~VDStringLogger() override;
  void log(const char* text) override;
  const char* getString() override;
  int copyString(char* destination);
  bool isFull() const { return full; }
  int getLength() const { return length; }

 private:
  char* buffer;
  int32_t length = 0;
  bool full = false;
  unsigned int capacity;
};
