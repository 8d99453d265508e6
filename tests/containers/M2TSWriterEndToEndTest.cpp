// Written M2TS files read back by our own reader equal the MD5s and what ffprobe, ffmpeg and
// mediainfo recorded of them (tests/media/m2ts/oracles.tsv).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestMedia.h"
#include "support/containers/M2TSWriterEndToEnd.h"

using namespace m2tstest;

TEST(M2TSWriterEndToEndTest, OutputsReadBackAndMatchRecordedOracles) {
  const char* keep = std::getenv("KESTRANI_KEEP_M2TS");
  const std::string folder = keep ? std::string(keep) : testmedia::tempDir("m2ts-e2e");
  for (const Case& c : kCases) writeAndCheck(c, folder, keep != nullptr);
  if (!keep) std::filesystem::remove_all(folder);
}
