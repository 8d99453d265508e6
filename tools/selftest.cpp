// What `make run` starts until the application window exists: the toolkit's
// own thread and named-lock self-tests, printing through a stdout logger.
#include <cstdio>
#include <memory>

#include "videotools/core/Thread.h"
#include "videotools/core/VDLogging.h"

int main() {
  initLibrary();
  bool ok = runThreadTest(4, 5);
  std::unique_ptr<VDLogger> logger(createStdoutLogger());
  runTestThreads(logger.get(), 3);
  std::printf("Self-test %s\n", ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
