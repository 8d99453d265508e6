// The minute-long case of the M2TS writer: too slow for the AddressSanitizer run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestMedia.h"
#include "support/containers/M2TSWriterEndToEnd.h"

using namespace m2tstest;

// A minute of video and sound: exact clock rates keep both ending together.
TEST(M2TSWriterEndToEndSlowTest, SixtySecondsOfVideoAndSoundEndTogether) {
  const char* keep = std::getenv("KESTRANI_KEEP_M2TS");
  const std::string folder = keep ? std::string(keep) : testmedia::tempDir("m2ts-e2e-60s");
  writeAndCheck(kMinute, folder, keep != nullptr);
  if (!keep) std::filesystem::remove_all(folder);
}
