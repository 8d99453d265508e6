// The three-thread stream decoder: every frame handed out equals ffmpeg's decoded frame in
// presentation order, or the run ends with "Exception thrown in decoder" and the refusal in
// the log; frame limit, abort, early destruction and the single-picture path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/TestMedia.h"
#include "StreamDecodeDriver.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogging.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"
#include "SliceStreamTestUtil.h"

namespace {

// Keeps every line; the stages log from their own threads.
class RecordingLogger : public VDLogger {
 public:
  void log(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text);
  }
  bool holds(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& l : lines)
      if (l == text) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Lines go to the recording logger only, not to standard output as well.
class SilentLogger : public VDLogger {
 public:
  void log(const char*) override {}
};

class PipelineRun {
 public:
  explicit PipelineRun(const std::string& clip, int frameLimit = -1)
      : stream(testmedia::path(clip).c_str(), false), decoder(std::make_unique<VDDecoderH264>(&logger)) {
    previous = g_globalLogger.exchange(&silent);
    stream.open();
    decoder->frameLimit = frameLimit;
    decoder->init(&stream, nullptr);
  }
  ~PipelineRun() {
    decoder.reset();
    g_globalLogger = previous;
  }

  struct Result {
    std::vector<std::string> md5s;
    std::string error;
  };
  // Takes frames until the end (or max frames); md5 of each visible area.
  Result take(size_t max = size_t(-1)) {
    Result r;
    try {
      while (r.md5s.size() < max) {
        VDPicture* frame = decoder->getNextFrame();
        if (!frame) break;
        frame->copyVisible(visible);
        r.md5s.push_back(visible.empty() ? "missing" : testmedia::md5Hex(visible.data(), visible.size()));
      }
    } catch (const VDException& e) {
      r.error = e.getText();
    }
    return r;
  }

  RecordingLogger logger;
  SilentLogger silent;
  VDLogger* previous = nullptr;
  VDFileStream stream;
  std::unique_ptr<VDDecoderH264> decoder;
  std::vector<unsigned char> visible;
};

std::string base(const std::string& clip) { return clip.substr(0, clip.size() - 4); }

std::vector<std::string> oracle(const std::string& clip) {
  return streamtest::readFrameMd5(testmedia::path(base(clip) + ".framemd5"));
}

// Every clip bit-exact (release and ASan); a few representative runs also go under ThreadSanitizer below.
class PipelineExact : public ::testing::TestWithParam<const char*> {};

void expectExact(const std::string& clip) {
  const std::vector<std::string> expected = oracle(clip);
  ASSERT_FALSE(expected.empty()) << clip;
  PipelineRun run(clip);
  const PipelineRun::Result r = run.take();
  EXPECT_EQ(r.error, "") << clip;
  ASSERT_EQ(r.md5s.size(), expected.size()) << clip;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.md5s[i], expected[i]) << clip << ": first differing output frame " << i;
    if (r.md5s[i] != expected[i]) break;
  }
}

TEST_P(PipelineExact, FramesEqualTheReferenceInPresentationOrder) { expectExact(GetParam()); }

TEST(ThreadedPipeline, FieldPairsAndBPyramidsEqualTheReference) {
  expectExact("fields/paff_cabac_ipb.264");
  expectExact("h264/b_pyramid_cabac_640x360.264");
}

// The clips of the sequential stream test: P, B pyramids, implicit weights, field pictures
// (frames woven from field pairs), intra, cropped 1080-line and 4:3 clips.
INSTANTIATE_TEST_SUITE_P(
    Clips, PipelineExact,
    ::testing::Values("h264/cavlc_ip_320x240.264", "h264/cabac_8x8_ip_320x240.264",
                      "h264/p_cabac_deblock_p3_320x240.264", "h264/p_cabac_ref4_640x360.264",
                      "h264/p_cabac_slices4_deblock_m3_640x360.264", "h264/p_cavlc_constrained_intra_320x240.264",
                      "h264/p_cavlc_nodeblock_320x240.264", "h264/p_cavlc_ref4_slices3_640x360.264",
                      "h264/b_pyramid_cabac_640x360.264", "h264/b_pyramid_cavlc_320x240.264",
                      "h264/b_implicit_weight_320x240.264", "fields/paff_cavlc_ip.264",
                      "fields/paff_cabac_ipb.264", "fields/paff_cabac_temporal.264",
                      "fields/paff_small_multislice.264", "fields/frame_in_interlaced_sps.264",
                      "fields/paff_bff.264", "h264/fake_interlaced_1920x1080.264", "h264/sar4x3_1440x1080.264",
                      "h264/lowqp_cabac_qp1_176x144.264", "h264/lowqp_cavlc_qp1_176x144.264",
                      "h264/intra_cabac_slices4_640x360.264", "h264/intra_cavlc_1280x720.264"));

struct Refusal {
  const char* clip;
  const char* text;
};

class PipelineRefusal : public ::testing::TestWithParam<Refusal> {};

void expectRefused(const Refusal& c) {
  PipelineRun run(c.clip);
  const PipelineRun::Result r = run.take();
  EXPECT_EQ(r.error, "Exception thrown in decoder") << c.clip;
  EXPECT_TRUE(run.logger.holds(c.text)) << c.clip;
  const std::vector<std::string> expected = oracle(c.clip);
  for (size_t i = 0; i < r.md5s.size() && i < expected.size(); ++i)
    EXPECT_EQ(r.md5s[i], expected[i]) << c.clip << " frame " << i;
  // Ended means ended: asking again neither hangs nor hands anything out.
  EXPECT_THROW(run.decoder->getNextFrame(), VDException);
}

TEST_P(PipelineRefusal, EndsWithTheDecoderTextAndTheCauseInTheLog) { expectRefused(GetParam()); }

TEST(ThreadedPipeline, ErrorInTheDecoderStageEndsTheRun) {
  expectRefused({"h264/refuse_direct_spatial_320x240.264", "Frames & Complimentary Field Pairs not implemented"});
}

// Refusals come from the reader (headers, lists) and from the decoder stage (direct
// prediction in frame pictures).
INSTANTIATE_TEST_SUITE_P(
    Clips, PipelineRefusal,
    ::testing::Values(Refusal{"h264/refuse_weightp_320x240.264", "pred_weight_table not implemented"},
                      Refusal{"h264/refuse_direct_spatial_320x240.264",
                              "Frames & Complimentary Field Pairs not implemented"},
                      Refusal{"h264/refuse_direct_temporal_320x240.264",
                              "Frames & Complimentary Field Pairs not implemented"},
                      Refusal{"h264/refuse_mbaff_320x240.264",
                              "Macroblock-adaptive frame-field coding not implemented"},
                      Refusal{"fields/mbaff_refusal.264", "Macroblock-adaptive frame-field coding not implemented"},
                      Refusal{"h264/refuse_10bit_320x240.264", "Bit depth above 8 not implemented"},
                      Refusal{"h264/refuse_422_320x240.264", "Only YUV420 implemented at this stage"},
                      Refusal{"h264/refuse_lossless_176x144.264",
                              "qpprime_y_zero_transform_bypass_flag not implemented"}));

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

TEST(PipelineBasics, NameAndEndOfStream) {
  VDDecoderH264 decoder;
  EXPECT_STREQ(decoder.getName(), "H264 Decoder");
  EXPECT_THROW(decoder.getNextFrame(), VDException);  // not started
  PipelineRun run("h264/intra_cabac_1920x1080.264");
  EXPECT_EQ(run.take().md5s.size(), 2u);
  EXPECT_EQ(run.decoder->getNextFrame(), nullptr);  // still the end
}

// The single-picture path decodes the first I picture as the stream decoder does.
TEST(PipelineSinglePicture, DecodePictureEqualsTheStreamsFirstPicture) {
  for (const char* clip : {"h264/cavlc_ip_320x240.264", "h264/fake_interlaced_1920x1080.264",
                           "h264/intra_cabac_slices4_640x360.264"}) {
    PipelineRun run(clip);
    const PipelineRun::Result r = run.take(1);
    ASSERT_EQ(r.md5s.size(), 1u) << clip;

    const std::vector<uint8_t> bytes = testmedia::readFile(testmedia::path(clip));
    naluParameterSets store;
    VDPicture picture(0);
    VDDecoderH264 single;
    for (auto& nal : slicetest::splitNals(bytes)) {
      if (nal.empty()) continue;
      VDPacketNALU packet;
      packet.setData(nal.data(), int(nal.size()), true);
      const int type = nal[0] & 31;
      if (type == 7) store.addSPS(&packet);
      if (type == 8) store.addPPS(&packet);
      if (type != 1 && type != 5) continue;
      naluSlice slice(&store, nullptr);
      slice.parse(&packet);
      slice.decodeSliceData(&picture);
      if (picture.complete) break;
    }
    ASSERT_TRUE(picture.complete) << clip;
    single.decodePicture(&picture);
    std::vector<unsigned char> visible;
    picture.copyVisible(visible);
    EXPECT_EQ(testmedia::md5Hex(visible.data(), visible.size()), r.md5s[0]) << clip;
  }
}

// A picture whose last slice is missing is refused, not reconstructed from unparsed records.
TEST(PipelineRefusals, PictureWithoutItsLastSliceIsRefused) {
  const std::string clip = "h264/p_cabac_slices4_deblock_m3_640x360.264";
  const std::vector<uint8_t> bytes = testmedia::readFile(testmedia::path(clip));
  std::vector<uint8_t> cut;
  int picture = -1, slice = 0;
  bool dropped = false;
  for (const std::vector<uint8_t>& nal : slicetest::splitNals(bytes)) {
    if (nal.empty()) continue;
    const int type = nal[0] & 31;
    if ((type == 1 || type == 5) && nal.size() > 1) {
      // first_mb_in_slice 0 is the single bit 1.
      if (nal[1] & 0x80) {
        ++picture;
        slice = 0;
      }
      if (picture == 2 && ++slice == 4) {
        dropped = true;
        continue;
      }
    }
    const uint8_t startCode[4] = {0, 0, 0, 1};
    cut.insert(cut.end(), startCode, startCode + 4);
    cut.insert(cut.end(), nal.begin(), nal.end());
  }
  ASSERT_TRUE(dropped);
  const std::string dir = testmedia::tempDir("pipeline_cut");
  const std::string path = dir + "/cut.264";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    ASSERT_TRUE(out.good());
  }
  VDFileStream stream(path.c_str(), false);
  RecordingLogger logger;
  SilentLogger silent;
  VDLogger* previous = g_globalLogger.exchange(&silent);
  {
    VDDecoderH264 decoder(&logger);
    stream.open();
    decoder.init(&stream, nullptr);
    std::string error;
    try {
      while (decoder.getNextFrame()) {
      }
    } catch (const VDException& e) {
      error = e.getText();
    }
    EXPECT_EQ(error, "Exception thrown in decoder");
    EXPECT_TRUE(logger.holds("Incomplete picture"));
  }
  g_globalLogger = previous;
  std::filesystem::remove_all(dir);
}

}  // namespace
