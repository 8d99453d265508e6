// The decode-convert-encode processor's choices, seen in what reaches the encoder.
#include <gtest/gtest.h>

#include "support/ThrownText.h"
#include "support/api/ConverterFakes.h"
#include "videotools/api/VDConverter.h"
#include "videotools/containers/VDAudioSampleConverter.h"
#include "videotools/core/VDLogging.h"

using namespace convertertest;

namespace {

// Builds a converter over the given fake decoder and encoder and initialises it, so each test
// starts with both started; the log collects every line the converter writes.
struct Rig {
  ScriptedDecoder* decoder;
  RecordingEncoder* encoder;
  LinesLogger log;
  std::unique_ptr<VDConverter> converter;
  Rig(ScriptedDecoder* d, RecordingEncoder* e) : decoder(d), encoder(e) {
    converter = std::make_unique<VDConverter>(d, e, nullptr, &log);
    converter->init(nullptr);
  }
  // Counts the pieces that report more work; the final piece that returns false is not counted.
  int pieces() {
    int n = 0;
    while (converter->runPiece()) ++n;
    return n;
  }
};

// The expected sample sequence 1..n, so a lost, repeated or reordered sample shows as a mismatch.
std::vector<int> counting(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

}  // namespace

TEST(Converter, DecoderWithoutGroupsFinishesAtOnce) {
  Rig r(new ScriptedDecoder(0, 4), new RecordingEncoder(true));
  EXPECT_TRUE(r.decoder->started);
  EXPECT_TRUE(r.encoder->started);
  // With no groups the very first piece finishes, and encoder and decoder are both finished.
  EXPECT_FALSE(r.converter->runPiece());
  EXPECT_TRUE(r.log.has("Finished Converting : Scripted Decoder"));
  EXPECT_TRUE(r.encoder->finished);
  EXPECT_TRUE(r.decoder->finished);
}

TEST(Converter, ProgressEveryHundredGroupsAndCountRestartsAfterFinish) {
  Rig r(new ScriptedDecoder(250, 1), new RecordingEncoder(true));
  EXPECT_EQ(r.pieces(), 250);
  std::vector<std::string> progress;
  for (const auto& line : r.log.lines)
    if (line.find("Encoded Frame Group") != std::string::npos) progress.push_back(line);
  // Progress is logged at groups 100 and 200 only; the last 50 of the 250 groups produce no line.
  EXPECT_EQ(progress, (std::vector<std::string>{"Scripted Decoder : Encoded Frame Group 100, size = 1",
                                                "Scripted Decoder : Encoded Frame Group 200, size = 1"}));
  EXPECT_EQ(r.converter->getFrameGroupCount(), 0);
  // 500 samples from 250 groups of 1: the expected counts in these tests are groups × second
  // argument × 2.
  EXPECT_EQ(r.encoder->samples, counting(500));
}

TEST(Converter, EqualTypesPassThroughForGoodOnceTheEncoderAllowsIt) {
  auto* decoder = new ScriptedDecoder(3, 5);
  decoder->switchOrder = true;  // later groups are big-endian: still passed as they are
  Rig r(decoder, new RecordingEncoder(true));
  EXPECT_EQ(r.pieces(), 3);
  EXPECT_TRUE(r.converter->isPassThrough());
  // No frame of the encoder's own is used when passing through.
  EXPECT_EQ(r.encoder->ownFrames, 0);
  EXPECT_EQ(r.encoder->samples, counting(30));
}

TEST(Converter, ConversionIntoTheEncodersFrame) {
  struct Case {
    const char* what;
    bool decodedLittle, encoderLittle;
  } cases[] = {{"equal types, no skip: frame copy", true, true},
               {"byte order differs: sample converter", true, false},
               {"big-endian into little-endian", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r(new ScriptedDecoder(2, 3, c.decodedLittle), new RecordingEncoder(false, c.encoderLittle));
    EXPECT_EQ(r.pieces(), 2);
    EXPECT_FALSE(r.converter->isPassThrough());
    // Every case converts through the encoder's own frames, 6 of them here, and keeps all 12
    // samples in order.
    EXPECT_EQ(r.encoder->ownFrames, 6);
    EXPECT_EQ(r.encoder->samples, counting(12));
    EXPECT_TRUE(r.encoder->finished);
  }
}

TEST(Converter, RefusesFramesItCannotConvert) {
  // Another frame kind: neither converter applies.
  {
    RecordingEncoder* encoder = new RecordingEncoder(true);
    OtherFrame picture(VDFrameType{2, {101, 0}});
    // The picture is declared before the rig, so it outlives the converter that may still point to
    // it.
    encoder->replacement = &picture;
    Rig r(new ScriptedDecoder(1, 1), encoder);
    EXPECT_EQ(testsupport::thrownText([&] { r.converter->runPiece(); }), "Could not find appropriate converter");
  }
  // Audio samples, but a mono frame for stereo input.
  {
    Rig r(new ScriptedDecoder(1, 1, true), new RecordingEncoder(true, false, 1));
    EXPECT_EQ(testsupport::thrownText([&] { r.converter->runPiece(); }),
              "Incompatible Frame Sizes, needs frame converter");
  }
}

TEST(Converter, UserAbortStopsWithTheEncoderOpen) {
  Rig r(new ScriptedDecoder(5, 1), new RecordingEncoder(true));
  EXPECT_TRUE(r.converter->runPiece());
  // The flag is cleared before the checks so later tests in the process do not start aborted.
  g_userAbort = true;
  const bool more = r.converter->runPiece();
  g_userAbort = false;
  EXPECT_FALSE(more);
  EXPECT_TRUE(r.log.has("User Aborting"));
  EXPECT_FALSE(r.encoder->finished);
  // Only the one group of the first piece was handed over.
  EXPECT_EQ(r.decoder->handed, 1);
}

TEST(Converter, SharedConverters) {
  VDFrameConverter* copy = VDConverter::getFrameConverter(1, 2, 0, 1, 2, 7);
  ASSERT_NE(copy, nullptr);
  // Equal pointers show a shared instance; a third argument of 0 or 7 gives it, 3 gives none.
  EXPECT_EQ(VDConverter::getFrameConverter(1, 2, 7, 1, 2, 7), copy);
  EXPECT_EQ(VDConverter::getFrameConverter(1, 2, 3, 1, 2, 7), nullptr);
  EXPECT_EQ(VDConverter::getFrameConverter(1, 2, 0, 2, 2, 0), nullptr);
  EXPECT_EQ(VDConverter::getFrameConverter(1, 2, 0, 1, 3, 0), nullptr);
  VDSampleConverter* samples = VDConverter::getSampleConverter(1, 11, 1, 12);
  // Sample types whose first arguments are 1 get the one shared sample converter whatever the
  // other arguments; 101 on either side gets none.
  EXPECT_EQ(samples, &VDAudioSampleConverter::shared());
  EXPECT_EQ(VDConverter::getSampleConverter(1, 99, 1, -5), samples);
  EXPECT_EQ(VDConverter::getSampleConverter(101, 0, 1, 0), nullptr);
  EXPECT_EQ(VDConverter::getSampleConverter(1, 0, 101, 0), nullptr);
}
