// The three-thread stream decoder under ThreadSanitizer: field pairs and B pyramids, changes of
// picture size, an error in the decoder stage, frame limit, abort while the reader waits, and
// early destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/h264/PipelineRun.h"

namespace {

using namespace pipelinetest;

TEST(ThreadedPipeline, FieldPairsAndBPyramidsEqualTheReference) {
  expectExact("fields/paff_cabac_ipb.264");
  expectExact("h264/b_pyramid_cabac_640x360.264");
}

// A frame after a frame is decoded while the one before is still being deblocked: its
// predictions wait for the reference lines they read.
TEST(ThreadedPipeline, FramesPredictedFromAFrameBeingDeblockedEqualTheReference) {
  expectExact("h264/p_cabac_ref4_640x360.264");
  expectExact("h264/cabac_8x8_ip_320x240.264");
}

// The deblocker follows the decoder in batches of rows sized from the picture before: pictures
// taller and shorter than that batch, one after another in one stream.
TEST(ThreadedPipeline, PictureSizeChangesEqualTheReference) {
  const std::vector<std::string> clips = {"h264/p_cabac_ref4_640x360.264", "h264/lowqp_cabac_qp1_176x144.264",
                                          "h264/b_pyramid_cavlc_320x240.264"};
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("kestrani_sizes_" + std::to_string(::getpid()) + ".264")).string();
  std::vector<std::string> expected;
  {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& clip : clips) {
      std::ifstream in(testmedia::path(clip), std::ios::binary);
      out << in.rdbuf();
      const std::vector<std::string> md5s = oracle(clip);
      ASSERT_FALSE(md5s.empty()) << clip;
      expected.insert(expected.end(), md5s.begin(), md5s.end());
    }
    ASSERT_TRUE(out.good());
  }
  PipelineRun::Result r;
  {
    PipelineRun run(PipelineRun::File{file});
    r = run.take();
  }
  std::filesystem::remove(file);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.md5s, expected);
}

TEST(ThreadedPipeline, ErrorInTheDecoderStageEndsTheRun) {
  expectRefused({"h264/refuse_direct_spatial_320x240.264", "Frames & Complimentary Field Pairs not implemented"});
}

TEST(ThreadedPipeline, FrameLimitGivesExactlyThatManyPictures) {
  const std::string clip = "h264/b_pyramid_cavlc_320x240.264";
  const std::vector<std::string> expected = oracle(clip);
  ASSERT_GT(expected.size(), 25u);
  for (int limit : {25, 1}) {
    PipelineRun run(clip, limit);
    const PipelineRun::Result r = run.take();
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.md5s.size(), size_t(limit));
    // The first pictures in decoding order are not the first in presentation order, so
    // only their count is fixed; each is one of the stream's frames.
    for (const std::string& m : r.md5s) EXPECT_NE(std::find(expected.begin(), expected.end(), m), expected.end());
    EXPECT_FALSE(run.logger.holds("Reading Picture " + std::to_string(limit)));
  }
}

TEST(ThreadedPipeline, ReaderWaitsForTheConsumerAndAbortEndsTheRun) {
  // 30 frames; the reader may run only a few pictures ahead of what the consumer took.
  PipelineRun run("h264/b_pyramid_cavlc_320x240.264");
  const PipelineRun::Result first = run.take(2);
  ASSERT_EQ(first.md5s.size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(run.logger.holds("Reading Picture 20"));
  run.logger.setUserAbort(true);
  const PipelineRun::Result rest = run.take();
  EXPECT_EQ(rest.error, "Exception thrown in decoder");
  EXPECT_TRUE(rest.md5s.empty());
  EXPECT_FALSE(run.logger.holds("Reading Picture 20"));
  EXPECT_FALSE(run.logger.holds("Finishing Reader Thread"));
}

TEST(ThreadedPipeline, EarlyDestructionJoinsTheStages) {
  // Destroyed with the stages at every point of their work: at once, after one frame, and
  // with the reader held back by frames nobody takes.
  for (size_t taken : {0u, 1u, 3u}) {
    PipelineRun run("h264/b_pyramid_cavlc_320x240.264");
    const PipelineRun::Result r = run.take(taken);
    EXPECT_EQ(r.md5s.size(), taken);
    if (taken == 3) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace
