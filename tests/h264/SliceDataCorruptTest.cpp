// Tests: bit-flipped and truncated clips end in a toolkit error or a parse, never a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/h264/SliceStreamTestUtil.h"
#include "support/TestMedia.h"

// Bit-flipped and truncated copies of CAVLC, CABAC and field clips end with a
// VDException or parse; never a crash or a write out of bounds (run under the sanitizers).
TEST(SliceDataCorrupt, FlippedAndTruncatedClipsNeverCrash) {
  const char* clips[] = {
      "h264/lowqp_cavlc_qp1_176x144.264", "h264/lowqp_cabac_qp1_176x144.264", "h264/b_pyramid_cavlc_320x240.264",
      "h264/cabac_8x8_ip_320x240.264",    "h264/p_cabac_deblock_p3_320x240.264", "fields/paff_small_multislice.264",
  };
  std::mt19937 rng(12345);
  int runs = 0, refused = 0;
  for (const char* clip : clips) {
    std::vector<uint8_t> original = testmedia::readFile(testmedia::path(clip));
    ASSERT_GT(original.size(), 100u) << clip;
    for (int round = 0; round < 12; round++) {
      std::vector<uint8_t> bytes = original;
      int flips = 1 + int(rng() % 8);
      for (int f = 0; f < flips; f++) {
        // Leave the first bytes (start code and parameter sets) mostly alone so slices get parsed.
        size_t at = 40 + rng() % (bytes.size() - 40);
        bytes[at] ^= uint8_t(1u << (rng() % 8));
      }
      if (round % 4 == 3) bytes.resize(bytes.size() / 2 + rng() % (bytes.size() / 2));
      slicetest::ClipResult r = slicetest::parseClip(bytes);
      runs++;
      if (!r.error.empty()) refused++;
    }
  }
  EXPECT_EQ(runs, 72);
  EXPECT_GT(refused, 0);
}
