#pragma once

#include "videotools/core/Thread.h"

// Runs the reference decoder from one file into another, without a logger.
// The names stay the caller's and must outlive the thread.
class JMDecodeThread : public Thread {
 public:
  JMDecodeThread(const char* inputName, const char* outputName) : inputName(inputName), outputName(outputName) {}
  ~JMDecodeThread() override = default;

  void execute() override;

 private:
  const char* inputName;
  const char* outputName;
};
