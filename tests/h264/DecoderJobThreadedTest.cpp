// The toolkit's decoding job runs the decoder's three threads: frame limit and abort, under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/h264/DecoderJobRun.h"

namespace {

using namespace jobtest;

TEST(DecoderJobThreaded, FrameLimitGivesTheSamePicturesAsTheReference) {
  // 25 of 30 progressive pictures; 5 of the 20 fields of a field clip: two pairs, and a lone
  // field at the end that neither job writes.
  struct Case {
    const char* clip;
    int limit;
    size_t frames;
  };
  for (const Case& c : {Case{"h264/b_pyramid_cavlc_320x240", 25, 25}, Case{"fields/paff_small_multislice", 5, 2}}) {
    const std::vector<uint8_t> clip = testmedia::readFile(clipPath(c.clip));
    JobRun mine, reference;
    runMine(clip, mine, c.limit);
    runReference(clip, reference, c.limit);
    EXPECT_TRUE(mine.ok) << mine.log.all();
    EXPECT_TRUE(reference.ok);
    EXPECT_EQ(mine.yuv.size(), reference.yuv.size()) << c.clip;
    EXPECT_TRUE(mine.yuv == reference.yuv) << c.clip;
    EXPECT_EQ(mine.yuv.size(), c.frames * frameSizeOf(c.clip)) << c.clip;
  }
}

TEST(DecoderJobThreaded, UserAbortEndsWithoutSuccess) {
  JobRun run;
  runMine(testmedia::readFile(clipPath("h264/b_pyramid_cavlc_320x240")), run, -1, 1);
  EXPECT_FALSE(run.ok);
  EXPECT_FALSE(run.log.has("Success\n"));
  EXPECT_TRUE(run.log.has("Exception: Exception thrown in decoder")) << run.log.all();
  EXPECT_EQ(run.closes, 1);
}

}  // namespace
