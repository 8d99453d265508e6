// Fuzz entry: the QuickTime atom reader and the atom dump over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/containers/MemoryByteStream.h"
#include "videotools/containers/AnalyserQT.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryByteStream stream(std::vector<uint8_t>(data, data + size));
  VDStringLogger logger(1 << 16);
  try {
    AnalyserQT analyser(&stream, &logger);
    analyser.analyse();
  } catch (const VDException&) {
  }
  return 0;
}
