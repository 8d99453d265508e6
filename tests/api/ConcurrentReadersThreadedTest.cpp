// Three readers at once, as the task manager runs its jobs on worker threads: they share the
// abort flag, the second log sink and the extraction cut-off, and each still describes its clip
// exactly as it does alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/TestMedia.h"
#include "videotools/api/VideoReader.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDVideoInfo.h"

namespace {

// Every job logs to a sink of its own; the lines also reach the shared second sink.
class QuietLogger : public VDLogger {
 public:
  void log(const char*) override {}
};

std::vector<uint8_t> describe(const std::string& clip, VDLogger* logger) {
  VideoReader reader(testmedia::path(clip).c_str(), false, logger);
  VDMovieDesc desc;
  reader.readInfo(desc);
  VDVideoInfo info{};
  desc.getVideoInfo(info);
  std::vector<uint8_t> bytes(sizeof info);
  std::memcpy(bytes.data(), &info, sizeof info);
  return bytes;
}

TEST(ConcurrentReadersThreaded, ThreeReadersAtOnceDescribeWhatEachDescribesAlone) {
  const char* const clips[3] = {"ts/avchd/avchd-1080i25-ac3-2ch.m2ts", "ts/m2ts_1280x720_50p_lpcm_stereo.m2ts",
                                "movies/mov_320x240_adpcm_ima_qt.mov"};
  QuietLogger alone;
  std::vector<uint8_t> expected[3];
  for (int i = 0; i < 3; ++i) expected[i] = describe(clips[i], &alone);

  QuietLogger sinks[3];
  std::vector<uint8_t> got[3];
  std::string errors[3];
  std::vector<std::thread> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.emplace_back([&, i] {
      try {
        got[i] = describe(clips[i], &sinks[i]);
      } catch (const VDException& e) {
        errors[i] = e.getText();
      }
    });
  }
  for (std::thread& job : jobs) job.join();
  EXPECT_FALSE(g_userAbort.load());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errors[i], "") << clips[i];
    EXPECT_TRUE(got[i] == expected[i]) << clips[i];
  }
}

}  // namespace
