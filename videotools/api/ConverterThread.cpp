// Runs a converter to its end on a thread of its own.
#include "videotools/api/ConverterThread.h"

void ConverterThread::execute() {
  try {
    converter->runTotal();
  } catch (...) {
    converter->finish();
  }
}

void startConverterThread(VDConverter* converter) {
  auto* thread = new ConverterThread(converter);
  thread->autoDelete = true;
  // A thread that never ran cannot delete itself.
  if (thread->start() != 0) delete thread;
}
