#pragma once

#include "videotools/api/VDConverter.h"
#include "videotools/core/Thread.h"

// Runs one converter on a thread of its own. A converter that fails is still
// finished, so its encoder closes what it wrote; only a failing finish becomes
// the thread's error text.
class ConverterThread : public Thread {
 public:
  explicit ConverterThread(VDConverter* converter) : converter(converter) {}
  ~ConverterThread() override = default;

  void execute() override;

 private:
  VDConverter* converter;  // not owned
};

// Starts a self-deleting thread on the converter, which must already have its
// input (init) and must outlive the thread.
void startConverterThread(VDConverter* converter);
