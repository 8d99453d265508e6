// The three-thread stream decoder: every frame handed out equals ffmpeg's decoded frame in
// presentation order, or the run ends with "Exception thrown in decoder" and the refusal in
// the log; the single-picture path. Frame limit, abort and early destruction are in
// DecoderPipelineThreadedTest.cpp.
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

#include "support/TestMedia.h"
#include "support/h264/StreamDecodeDriver.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogging.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"
#include "support/h264/PipelineRun.h"
#include "support/h264/SliceStreamTestUtil.h"

namespace {

using namespace pipelinetest;

// Every clip bit-exact (release and ASan); a few representative runs also go under
// ThreadSanitizer in the threaded program.
class PipelineExact : public ::testing::TestWithParam<const char*> {};

TEST_P(PipelineExact, FramesEqualTheReferenceInPresentationOrder) { expectExact(GetParam()); }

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

class PipelineRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PipelineRefusal, EndsWithTheDecoderTextAndTheCauseInTheLog) { expectRefused(GetParam()); }

// Refusals come from the reader (headers, lists) and from the decoder stage (direct
// prediction in frame pictures).
INSTANTIATE_TEST_SUITE_P(Clips, PipelineRefusal, ::testing::ValuesIn(refusedClips()));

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
