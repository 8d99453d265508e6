// Whole streams through the picture buffer, reference lists and inter prediction: every
// output frame equals ffmpeg's decoded frame, or the stream is refused with a fixed text.
#include <gtest/gtest.h>

#include "support/TestMedia.h"
#include "support/h264/RefusedClips.h"
#include "support/h264/StreamDecodeDriver.h"

namespace {

struct Clip {
  const char* name;
};

void expectExact(const std::string& base) {
  const std::vector<uint8_t> bytes = testmedia::readFile(testmedia::path(base + ".264"));
  const std::vector<std::string> expected = streamtest::readFrameMd5(testmedia::path(base + ".framemd5"));
  const streamtest::StreamResult r = streamtest::decodeStream(bytes);
  EXPECT_EQ(r.error, "") << base;
  // The ASSERT ends the check on a count mismatch, before the loop could index past the shorter
  // list.
  ASSERT_EQ(r.frameMd5s.size(), expected.size()) << base;
  ASSERT_FALSE(expected.empty()) << base;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.frameMd5s[i], expected[i]) << base << ": first differing output frame " << i;
    if (r.frameMd5s[i] != expected[i]) break;
  }
}

class ExactStream : public ::testing::TestWithParam<const char*> {};

// One instance runs per name listed below. Each name is given without its extension, which
// expectExact adds.
TEST_P(ExactStream, EveryFrameEqualsTheReference) { expectExact(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Clips, ExactStream,
    ::testing::Values("h264/cavlc_ip_320x240", "h264/cabac_8x8_ip_320x240", "h264/p_cabac_deblock_p3_320x240",
                      "h264/p_cabac_ref4_640x360", "h264/p_cabac_slices4_deblock_m3_640x360",
                      "h264/p_cavlc_constrained_intra_320x240", "h264/p_cavlc_nodeblock_320x240",
                      "h264/p_cavlc_ref4_slices3_640x360", "h264/b_pyramid_cabac_640x360",
                      "h264/b_pyramid_cavlc_320x240", "h264/b_implicit_weight_320x240",
                      "fields/paff_cavlc_ip", "fields/paff_cabac_ipb", "fields/paff_cabac_temporal",
                      "fields/paff_small_multislice", "fields/frame_in_interlaced_sps", "fields/paff_bff",
                      "h264/fake_interlaced_1920x1080", "h264/sar4x3_1440x1080", "h264/lowqp_cabac_qp1_176x144",
                      "h264/lowqp_cavlc_qp1_176x144", "h264/intra_cabac_slices4_640x360",
                      "h264/intra_cavlc_1280x720"));

class RefusedStream : public ::testing::TestWithParam<Refusal> {};

// Each refused clip must end with its exact text. Any frames it output before the refusal must
// equal the leading reference frames, and frames beyond either list are not compared.
TEST_P(RefusedStream, EndsWithItsFixedText) {
  const Refusal& c = GetParam();
  const streamtest::StreamResult r = streamtest::decodeStream(testmedia::readFile(testmedia::path(c.clip)));
  EXPECT_EQ(r.error, c.text) << c.clip;
  // Whatever left before the refusal is exact.
  std::string base(c.clip);
  // Drops the four-character ".264" extension to find the matching .framemd5: "x.264" becomes "x".
  base = base.substr(0, base.size() - 4);
  const std::vector<std::string> expected = streamtest::readFrameMd5(testmedia::path(base + ".framemd5"));
  for (size_t i = 0; i < r.frameMd5s.size() && i < expected.size(); ++i)
    EXPECT_EQ(r.frameMd5s[i], expected[i]) << c.clip << " frame " << i;
}

// The cases, each a clip path and its refusal text, come from refusedClips().
INSTANTIATE_TEST_SUITE_P(Clips, RefusedStream, ::testing::ValuesIn(refusedClips()));

}  // namespace
