#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <string>

#include "videotools/core/Thread.h"
#include "videotools/h264/refdecoder/RefBlock.h"

// Compares the blocks two decoders of the same stream hand in (source 0 the reference, source 1
// the toolkit's), picture by picture, and writes every difference with both blocks to a text log.
// Off until enabled; a diagnostic for decoder development.
class VDReferenceCheck {
 public:
  static constexpr int kTypes = 8;
  static constexpr int kWaitMs = 10;

  VDReferenceCheck();
  ~VDReferenceCheck();
  VDReferenceCheck(const VDReferenceCheck&) = delete;
  VDReferenceCheck& operator=(const VDReferenceCheck&) = delete;

  // The first source to announce a picture waits for the other (or for the check to be switched
  // off, or a process-wide abort); the second reports and drops the blocks left unpaired.
  void startPicture(int source, int picture);
  // Takes the block (it is freed here); true when every comparison it led to matched.
  bool addBlock(int source, int unused, RefBlock* block);
  bool compareBlocks(RefBlock* reference, RefBlock* mine);
  void dumpBlock(const char* title, RefBlock* block);
  void reportExtra(int type);
  // Appends text to the log, opening it first when needed; VDException when it cannot be written.
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void setEnabled(bool on);
  bool isEnabled() const { return enabled; }
  // Where the log goes; an open log is closed, the next line opens the new one.
  void setLogPath(const std::string& path);
  const std::string& getLogPath() const { return logPath; }

  static const char* categoryText(int type);
  static const char* displayText(int type);
  static int tolerance(int type);

 private:
  void flush();

  Mutex lock;
  std::condition_variable_any pictureStarted;
  int started[2] = {-1, -1};
  int current[2] = {-1, -1};
  unsigned long long startCount = 0;  // pictures both sources have started
  std::deque<RefBlock*> pending[2 * kTypes];
  FILE* logFile = nullptr;
  std::atomic<bool> enabled{false};
  std::string logPath;
};

// The process-wide comparison and its two entry points.
extern VDReferenceCheck g_referenceCheck;
void refCheckStartPicture(int source, int picture);
bool refCheckAddBlock(int source, int unused, RefBlock* block);
