// The two decoding jobs over whole clips: the reference decoder's job and the toolkit decoder's
// job write the same YUV, equal to ffmpeg's recorded output; refusals and stops end clearly. The
// toolkit job's frame limit and abort run in DecoderJobThreadedTest.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "support/h264/H264TestUtil.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogger.h"
#include "videotools/h264/VDMyDecoderH264.h"
#include "videotools/h264/refdecoder/VDRawDecoderH264.h"

#include "support/h264/DecoderJobRun.h"

namespace {

using namespace jobtest;


const char* const kExactClips[] = {
    "h264/cavlc_ip_320x240",       "h264/p_cabac_ref4_640x360",  "h264/p_cabac_slices4_deblock_m3_640x360",
    "h264/p_cavlc_nodeblock_320x240", "h264/p_cavlc_ref4_slices3_640x360", "h264/b_pyramid_cabac_640x360",
    "h264/b_pyramid_cavlc_320x240", "h264/b_implicit_weight_320x240", "fields/paff_cavlc_ip",
    "fields/paff_cabac_ipb",       "fields/paff_cabac_temporal", "fields/paff_small_multislice",
    "fields/frame_in_interlaced_sps", "fields/paff_bff"};

class ReferenceJob : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceJob, WritesFfmpegsOutput) {
  JobRun run;
  runReference(testmedia::readFile(clipPath(GetParam())), run);
  EXPECT_TRUE(run.ok) << run.log.all();
  EXPECT_EQ(testmedia::md5Hex(run.yuv.data(), run.yuv.size()), recordedMd5(GetParam()));
  EXPECT_TRUE(run.log.has("Success"));
  EXPECT_EQ(run.opens, 1);
  EXPECT_EQ(run.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Clips, ReferenceJob, ::testing::ValuesIn(kExactClips));

class MyDecoderJob : public ::testing::TestWithParam<const char*> {};

TEST_P(MyDecoderJob, WritesWhatTheReferenceJobWrites) {
  const std::vector<uint8_t> clip = testmedia::readFile(clipPath(GetParam()));
  JobRun mine, reference;
  runMine(clip, mine);
  runReference(clip, reference);
  EXPECT_TRUE(mine.ok) << mine.log.all();
  EXPECT_TRUE(mine.log.has("Success\n"));
  EXPECT_EQ(mine.yuv.size(), reference.yuv.size());
  EXPECT_TRUE(mine.yuv == reference.yuv);
  EXPECT_EQ(testmedia::md5Hex(mine.yuv.data(), mine.yuv.size()), recordedMd5(GetParam()));
  EXPECT_EQ(mine.opens, 1);
  EXPECT_EQ(mine.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Clips, MyDecoderJob, ::testing::ValuesIn(kExactClips));

std::vector<std::string> frameMd5s(const std::vector<uint8_t>& yuv, size_t frameSize) {
  std::vector<std::string> out;
  for (size_t at = 0; at + frameSize <= yuv.size(); at += frameSize) out.push_back(testmedia::md5Hex(yuv.data() + at, frameSize));
  return out;
}

std::vector<std::string> recordedFrames(const std::string& base) {
  std::vector<std::string> out;
  for (const std::string& line : [&] {
         std::vector<std::string> lines;
         std::string text = testmedia::readText(testmedia::path(base + ".framemd5"));
         size_t at = 0;
         while (at < text.size()) {
           size_t end = text.find('\n', at);
           if (end == std::string::npos) end = text.size();
           lines.push_back(text.substr(at, end - at));
           at = end + 1;
         }
         return lines;
       }()) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.size() - 32));
  }
  return out;
}

// The reference decoder refuses what it cannot write as 8-bit 4:2:0 and decodes the rest of
// what the toolkit's decoder refuses.
TEST(ReferenceJobRefusal, OtherFormatsEndWithTheFixedText) {
  for (const char* base : {"h264/refuse_10bit_320x240", "h264/refuse_422_320x240"}) {
    JobRun run;
    runReference(testmedia::readFile(clipPath(base)), run);
    EXPECT_FALSE(run.ok) << base;
    EXPECT_TRUE(run.log.has("Error in Decoding: Reference decoder output is not 8-bit 4:2:0\n")) << run.log.all();
    EXPECT_TRUE(run.yuv.empty()) << base;
    EXPECT_FALSE(run.log.has("Success")) << base;
    EXPECT_EQ(run.log.count("Report\n"), 1) << base;
    EXPECT_EQ(run.closes, 1);
  }
  for (const char* base : {"h264/refuse_mbaff_320x240", "h264/refuse_weightp_320x240",
                           "h264/refuse_direct_spatial_320x240", "fields/mbaff_refusal"}) {
    JobRun run;
    runReference(testmedia::readFile(clipPath(base)), run);
    EXPECT_TRUE(run.ok) << base;
    EXPECT_EQ(testmedia::md5Hex(run.yuv.data(), run.yuv.size()), recordedMd5(base)) << base;
  }
}

TEST(ReferenceJobStops, FrameLimitWritesThatManyPictures) {
  const std::string base = "h264/b_pyramid_cavlc_320x240";
  const std::vector<std::string> all = recordedFrames(base);
  ASSERT_EQ(all.size(), 30u);
  JobRun run;
  runReference(testmedia::readFile(clipPath(base)), run, 25);
  EXPECT_TRUE(run.ok);
  EXPECT_TRUE(run.log.has("Success"));
  const std::vector<std::string> got = frameMd5s(run.yuv, 320 * 240 * 3 / 2);
  ASSERT_EQ(run.yuv.size(), 25u * 320 * 240 * 3 / 2);
  // Presentation order of the first 25 decoded pictures: a subsequence of the whole output.
  size_t at = 0;
  for (const std::string& m : got) {
    while (at < all.size() && all[at] != m) ++at;
    ASSERT_LT(at, all.size()) << "frame not in the reference output, or out of order";
    ++at;
  }
}

TEST(ReferenceJobStops, UserAbortEndsTheRunWithoutSuccess) {
  const std::string base = "h264/b_pyramid_cavlc_320x240";
  JobRun run;
  runReference(testmedia::readFile(clipPath(base)), run, -1, 10);
  EXPECT_FALSE(run.ok);
  EXPECT_FALSE(run.log.has("Success"));
  EXPECT_TRUE(run.log.has("Decoding aborted"));
  EXPECT_EQ(run.log.count("Closing Bit Stream File\n"), 1);
  EXPECT_LT(run.yuv.size(), 30u * 320 * 240 * 3 / 2);
  EXPECT_EQ(run.closes, 1);
}

TEST(ReferenceJobStops, DecodingErrorStopsOnceAndIsNoSuccess) {
  std::vector<uint8_t> clip = testmedia::readFile(clipPath("h264/cavlc_ip_320x240"));
  // Garbage inside the third picture's slice data.
  for (size_t i = 6000; i < 6400; ++i) clip[i] = static_cast<uint8_t>(i * 37 + 11) | 0x10;
  JobRun run;
  runReference(clip, run);
  EXPECT_FALSE(run.ok);
  EXPECT_FALSE(run.log.has("Success"));
  int errorLine = -1, exceptionLine = -1;
  for (size_t i = 0; i < run.log.lines.size(); ++i) {
    if (run.log.lines[i].rfind("Error in Decoding: ", 0) == 0 && errorLine < 0) errorLine = int(i);
    if (run.log.lines[i].rfind("Exception decoding ", 0) == 0) exceptionLine = int(i);
  }
  EXPECT_GE(errorLine, 0) << run.log.all();
  EXPECT_GT(exceptionLine, errorLine);
  EXPECT_EQ(run.log.count("Report\n"), 1);
  EXPECT_EQ(run.log.count("Free Global Buffers\n"), 1);
  EXPECT_EQ(run.closes, 1);
  // The pictures before the damage were written, and they are right.
  const std::vector<std::string> got = frameMd5s(run.yuv, 320 * 240 * 3 / 2);
  const std::vector<std::string> all = recordedFrames("h264/cavlc_ip_320x240");
  ASSERT_GE(got.size(), 1u);
  for (size_t i = 0; i < got.size() && i < 4; ++i) EXPECT_EQ(got[i], all[i]) << i;
}

TEST(ReferenceJobStops, NoOutputStreamIsCaughtBeforeDecoding) {
  h264test::MemoryByteStream in(testmedia::readFile(clipPath("h264/cavlc_ip_320x240")));
  LineLogger log;
  VDRawDecoderH264 job(&in, nullptr, &log);
  EXPECT_FALSE(job.decode());
  EXPECT_TRUE(log.has("Exception Caught"));
  EXPECT_FALSE(log.has("Success"));
}

// A stream cut two P pictures before a non-IDR I picture, with a delimiter before each picture
// and the parameter sets repeated before the I picture: the P pictures are skipped, the I picture
// starts the decoding and is written three times (the two skipped pictures' places too).
TEST(ReferenceJobStart, StartsAtRecoveryPointAndRepeatsTheFirstFrame) {
  const std::string base = "h264/scenecut_i_176x144";
  const std::vector<h264test::RawNal> units = h264test::splitAnnexB(testmedia::readFile(clipPath(base)));
  const std::vector<uint8_t> aud = {0x09, 0x10};
  std::vector<std::vector<uint8_t>> sps, pps, cut;
  int slices = 0;
  for (const h264test::RawNal& u : units) {
    const int type = u.bytes[0] & 31;
    if (type == 7) sps.push_back(u.bytes);
    if (type == 8) pps.push_back(u.bytes);
    if ((type == 1 || type == 5) && slices >= 8) {
      cut.push_back(aud);
      if (slices == 10) {
        cut.insert(cut.end(), sps.begin(), sps.end());
        cut.insert(cut.end(), pps.begin(), pps.end());
      }
      cut.push_back(u.bytes);
    }
    if (type == 1 || type == 5) ++slices;
  }
  ASSERT_EQ(slices, 20);
  ASSERT_EQ(cut[0][0] & 31, 9);
  JobRun run;
  runReference(h264test::annexB(cut), run);
  EXPECT_TRUE(run.ok) << run.log.all();
  EXPECT_TRUE(run.log.has("Repeating frame 2 times\n")) << run.log.all();
  EXPECT_TRUE(run.log.has("Warning: Decoding does not start with an IDR picture.\n"));
  EXPECT_EQ(run.log.count("----------- rewriting frame ----------\n"), 2);
  const std::vector<std::string> all = recordedFrames(base);
  std::vector<std::string> expected = {all[10], all[10]};
  expected.insert(expected.end(), all.begin() + 10, all.end());
  EXPECT_EQ(frameMd5s(run.yuv, 176 * 144 * 3 / 2), expected);
}

// Bytes of one yuv420p frame of the clip, from its recorded frame list.
struct Refusal {
  const char* clip;
  const char* text;
};

class MyDecoderJobRefusal : public ::testing::TestWithParam<Refusal> {};

// A refused stream ends with its fixed text and no success; what was written before the refusal
// are whole, right pictures.
TEST_P(MyDecoderJobRefusal, EndsWithItsTextAndNoWrongPictures) {
  const Refusal& c = GetParam();
  JobRun run;
  runMine(testmedia::readFile(clipPath(c.clip)), run);
  EXPECT_FALSE(run.ok);
  EXPECT_TRUE(run.log.has(c.text)) << run.log.all();
  // What the window tells apart from a failure that trying again may mend.
  EXPECT_TRUE(VDException::refusesCoding(c.text)) << c.text;
  EXPECT_TRUE(run.log.has("Exception: Exception thrown in decoder")) << run.log.all();
  EXPECT_FALSE(run.log.has("Success\n"));
  EXPECT_EQ(run.closes, 1);
  const std::vector<std::string> all = recordedFrames(c.clip);
  const size_t frameSize = frameSizeOf(c.clip);
  ASSERT_GT(frameSize, 0u);
  ASSERT_EQ(run.yuv.size() % frameSize, 0u);
  const std::vector<std::string> got = frameMd5s(run.yuv, frameSize);
  for (size_t i = 0; i < got.size() && i < all.size(); ++i) EXPECT_EQ(got[i], all[i]) << c.clip << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, MyDecoderJobRefusal,
    ::testing::Values(Refusal{"h264/refuse_weightp_320x240", "pred_weight_table not implemented"},
                      Refusal{"h264/refuse_direct_spatial_320x240", "Frames & Complimentary Field Pairs not implemented"},
                      Refusal{"h264/refuse_direct_temporal_320x240",
                              "Frames & Complimentary Field Pairs not implemented"},
                      Refusal{"h264/refuse_mbaff_320x240", "Macroblock-adaptive frame-field coding not implemented"},
                      Refusal{"fields/mbaff_refusal", "Macroblock-adaptive frame-field coding not implemented"},
                      Refusal{"h264/refuse_10bit_320x240", "Bit depth above 8 not implemented"},
                      Refusal{"h264/refuse_422_320x240", "Only YUV420 implemented at this stage"}));

// A non-reference field pair losing its second field: like the reference decoder, the job writes
// nothing for the lone field, and the pictures around it are exact.
TEST(MyDecoderJobFields, LoneFieldIsLeftOutAsTheReferenceLeavesItOut) {
  const std::vector<h264test::RawNal> units =
      h264test::splitAnnexB(testmedia::readFile(clipPath("fields/paff_cabac_ipb")));
  ASSERT_GT(units.size(), 8u);
  ASSERT_EQ(units[7].bytes[0], 0x01);  // second field of a non-reference pair
  std::vector<std::vector<uint8_t>> cut;
  for (size_t i = 0; i < units.size(); ++i)
    if (i != 7) cut.push_back(units[i].bytes);
  const std::vector<uint8_t> clip = h264test::annexB(cut);
  JobRun mine, reference;
  runMine(clip, mine);
  runReference(clip, reference);
  EXPECT_TRUE(mine.ok) << mine.log.all();
  EXPECT_TRUE(reference.ok);
  EXPECT_EQ(mine.yuv.size(), reference.yuv.size());
  EXPECT_EQ(mine.yuv.size(), 7u * 1920 * 1080 * 3 / 2);
  EXPECT_TRUE(mine.yuv == reference.yuv);
}

}  // namespace
