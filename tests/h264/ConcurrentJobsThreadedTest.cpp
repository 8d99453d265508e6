// Jobs at once, as the task manager runs them on its worker threads: they share the abort flag,
// the second log sink, the timer table and the reference decoder's run lock, and each still
// writes what it writes alone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/h264/DecoderJobRun.h"
#include "videotools/core/VDLogging.h"

namespace {

using namespace jobtest;

TEST(ConcurrentJobsThreaded, ThreeDecodingJobsWriteWhatEachWritesAlone) {
  // Two of the toolkit's decoder (three threads each) and one of the reference decoder.
  const char* const clips[3] = {"h264/b_pyramid_cavlc_320x240", "fields/paff_small_multislice",
                                "h264/cavlc_ip_320x240"};
  std::vector<std::vector<uint8_t>> bytes;
  for (const char* clip : clips) bytes.push_back(testmedia::readFile(clipPath(clip)));
  JobRun runs[3];
  std::atomic<bool> done{false};
  std::thread reader([&] {
    // Someone reading the timer table while the reference job times into it.
    while (!done) {
      int32_t count = 0, ticks = 0;
      const char* name = nullptr;
      for (int i = 0; i < VDLogger::kTimerCount; ++i) readTimerTable(i, &count, &ticks, &name);
    }
  });
  std::thread first([&] { runMine(bytes[0], runs[0]); });
  std::thread second([&] { runMine(bytes[1], runs[1]); });
  std::thread third([&] { runReference(bytes[2], runs[2]); });
  first.join();
  second.join();
  third.join();
  done = true;
  reader.join();
  EXPECT_FALSE(g_userAbort.load());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(runs[i].ok) << clips[i] << ": " << runs[i].log.all();
    EXPECT_EQ(testmedia::md5Hex(runs[i].yuv.data(), runs[i].yuv.size()), recordedMd5(clips[i])) << clips[i];
  }
}

}  // namespace
