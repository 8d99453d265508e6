// Tests: IMA ADPCM decoding, its block layouts and refusals, against ffmpeg's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "support/containers/MemoryByteStream.h"
#include "support/containers/QTOracle.h"
#include "videotools/containers/VDDecoderADPCM.h"
#include "videotools/containers/VDMultiStreamQT.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"

namespace {

class AudioContainer : public VDContainerBasic {
 public:
  AudioContainer(int channels, int blockAlign) {
    audioDesc.channels = static_cast<uint8_t>(channels);
    audioDesc.blockAlign = blockAlign;
    audioDesc.sampleRate = 11025;
  }
};

std::vector<uint8_t> decodeAll(VDDecoderADPCM& decoder, std::vector<int>* framesPerBlock = nullptr) {
  std::vector<uint8_t> pcm;
  while (VDFrameGroup* group = decoder.getNextFrame()) {
    auto* frames = static_cast<VDStandardAudioFrameGroup*>(group);
    if (framesPerBlock) framesPerBlock->push_back(static_cast<int>(frames->getFrameCount()));
    pcm.insert(pcm.end(), frames->getBuffer(), frames->getBuffer() + frames->getByteSize());
  }
  return pcm;
}

// The bytes of the movie's first audio track, as the demultiplexer delivers them.
std::vector<uint8_t> firstAudioTrack(VDMultiStreamQT& demux) {
  demux.initialise();
  uint32_t audioId = demux.getStreamId(demux.getAudioStreamIndex(0));
  std::vector<uint8_t> track;
  while (VDPacket* raw = demux.readNextPacket()) {
    std::unique_ptr<VDPacket> packet(raw);
    unsigned char buffer[500];
    int n = demux.getPacketData(0, raw, 500, buffer);
    if (static_cast<uint32_t>(raw->getPacketId()) == audioId) track.insert(track.end(), buffer, buffer + n);
  }
  return track;
}

}  // namespace

TEST(IMAADPCM, NibbleSteps) {
  VDDecoderADPCM::ChannelState state;
  EXPECT_EQ(VDDecoderADPCM::decodeNibble(state, 0x7), 11);
  EXPECT_EQ(state.stepIndex, 8);
  VDDecoderADPCM::ChannelState other;
  EXPECT_EQ(VDDecoderADPCM::decodeNibble(other, 0xF), -11);

  VDDecoderADPCM::ChannelState high{32760, 88};
  EXPECT_EQ(VDDecoderADPCM::decodeNibble(high, 0x7), 32767);
  EXPECT_EQ(high.stepIndex, 88);
  VDDecoderADPCM::ChannelState low{-32760, 88};
  EXPECT_EQ(VDDecoderADPCM::decodeNibble(low, 0xF), -32768);
  VDDecoderADPCM::ChannelState floor{0, 0};
  VDDecoderADPCM::decodeNibble(floor, 0x0);
  EXPECT_EQ(floor.stepIndex, 0);
}

TEST(IMAADPCM, FramesPerBlockAndShortLastBlock) {
  struct Case {
    int channels, blockAlign, bytes;
    std::vector<int> frames;
  } cases[] = {
      // The header's sample, then two per data byte and channel.
      {2, 2048, 2048, {2041}},
      {1, 1024, 1024, {2041}},
      {2, 1024, 1024 + 8 + 8 + 4, {1017, 9}},  // second block: one whole pass and a lone left group
      {2, 1024, 1024 + 8, {1017, 1}},          // headers only: their samples
      {1, 256, 256 + 3, {505}},                // a header cut short gives nothing
  };
  for (auto& c : cases) {
    AudioContainer container(c.channels, c.blockAlign);
    std::vector<uint8_t> data(c.bytes, 0x35);
    for (int b = 0; b < c.bytes; b += c.blockAlign)
      for (int ch = 0; ch < c.channels && b + 4 * ch + 2 < c.bytes; ch++) data[b + 4 * ch + 2] = 200;  // index out of range
    MemoryByteStream input(data);
    VDDecoderADPCM decoder;
    decoder.init(&input, &container);
    std::vector<int> frames;
    decodeAll(decoder, &frames);
    EXPECT_EQ(frames, c.frames) << c.channels << "/" << c.blockAlign;
  }
}

TEST(IMAADPCM, BlockAlignTooSmallIsRefused) {
  for (int blockAlign : {0, 8, 15}) {
    AudioContainer container(2, blockAlign);
    MemoryByteStream input({1, 2, 3});
    VDDecoderADPCM decoder;
    try {
      decoder.init(&input, &container);
      FAIL();
    } catch (const VDException& e) {
      EXPECT_STREQ(e.getText(), "ADPCM block align too small for its channels");
    }
  }
}

// A block that ends inside a pass (two channels, 20 bytes; a movie's 1,028) once wrote its partial
// pass past the output; such blocks cannot come from a writer for that channel count.
TEST(IMAADPCM, BlockAlignEndingInsideAPassIsRefused) {
  for (int blockAlign : {20, 1028}) {
    AudioContainer container(2, blockAlign);
    MemoryByteStream input(std::vector<uint8_t>(3 * blockAlign, 0x77));
    VDDecoderADPCM decoder;
    try {
      decoder.init(&input, &container);
      FAIL() << blockAlign;
    } catch (const VDException& e) {
      EXPECT_STREQ(e.getText(), "ADPCM block align does not fit its channels");
    }
  }
}

// ffmpeg rounds each step exactly where the standard algorithm shifts; the
// header samples agree exactly, the others within that rounding.
void expectCloseToFfmpeg(const std::vector<uint8_t>& pcm) {
  auto reference = testmedia::readFile(testmedia::path("qt/adpcm-ima.s16le"));
  ASSERT_EQ(pcm.size(), reference.size());
  const size_t blockBytes = 1017 * 4;
  int worst = 0;
  double total = 0;
  for (size_t i = 0; i + 1 < reference.size(); i += 2) {
    int expected = static_cast<int16_t>(reference[i] | (reference[i + 1] << 8));
    int ours = static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8));
    if (i % blockBytes < 4) {
      ASSERT_EQ(ours, expected) << "header sample at byte " << i;
    }
    worst = std::max(worst, std::abs(ours - expected));
    total += std::abs(ours - expected);
  }
  EXPECT_LE(worst, 12);
  EXPECT_LE(total / (reference.size() / 2), 4.0);
}

TEST(IMAADPCM, DecodesLikeFfmpeg) {
  auto wav = testmedia::readFile(testmedia::path("qt/adpcm-ima.wav"));
  auto at = std::search(wav.begin(), wav.end(), std::begin("data"), std::end("data") - 1);
  ASSERT_NE(at, wav.end());
  std::vector<uint8_t> data(at + 8, wav.end());
  AudioContainer container(2, 1024);
  MemoryByteStream input(data);
  VDDecoderADPCM decoder;
  decoder.init(&input, &container);
  auto pcm = decodeAll(decoder);
  expectCloseToFfmpeg(pcm);

  // The same sound through the QuickTime demultiplexer's "ms" track decodes
  // to the same samples.
  MemoryByteStream movie(testmedia::readFile(testmedia::path("qt/qt-ima-ms.mov")));
  VDMultiStreamQT demux(&movie, nullptr);
  std::vector<uint8_t> track = firstAudioTrack(demux);
  MemoryByteStream trackInput(track);
  VDDecoderADPCM fromMovie;
  fromMovie.init(&trackInput, &demux);
  EXPECT_EQ(decodeAll(fromMovie), pcm);
}

// QuickTime's own IMA layout (ima4: per channel a 2-byte header, predictor in
// its top 9 bits, then 32 bytes) has no sample in its header: 64 per block.
// Decoded with the same nibble step, it gives ffmpeg's sample count exactly.
TEST(IMAADPCM, Ima4BlocksGiveSixtyFourSamplesLikeFfmpeg) {
  MemoryByteStream movie(testmedia::readFile(testmedia::path("movies/mov_320x240_adpcm_ima_qt.mov")));
  VDMultiStreamQT demux(&movie, nullptr);
  std::vector<uint8_t> track = firstAudioTrack(demux);
  const int channels = 2, blockBytes = 34;
  ASSERT_EQ(track.size() % (blockBytes * channels), 0u);
  std::vector<int16_t> ours;
  for (size_t at = 0; at < track.size(); at += blockBytes * channels) {
    int16_t block[64][channels];
    for (int c = 0; c < channels; c++) {
      const uint8_t* b = track.data() + at + blockBytes * c;
      int header = (b[0] << 8) | b[1];
      VDDecoderADPCM::ChannelState state{static_cast<int16_t>(header & 0xFF80), static_cast<int8_t>(header & 0x7F)};
      for (int i = 0; i < 32; i++) {
        block[2 * i][c] = static_cast<int16_t>(VDDecoderADPCM::decodeNibble(state, b[2 + i] & 15));
        block[2 * i + 1][c] = static_cast<int16_t>(VDDecoderADPCM::decodeNibble(state, b[2 + i] >> 4));
      }
    }
    for (auto& frame : block) ours.insert(ours.end(), frame, frame + channels);
  }
  auto reference = testmedia::readFile(testmedia::path("qt/ima4-qt.s16le"));
  ASSERT_EQ(ours.size() * 2, reference.size());
  // The header keeps only the predictor's top 9 bits; ffmpeg carries its running predictor over
  // a header that agrees with it to that precision, so later blocks differ in the low 7 bits.
  int worst = 0;
  for (size_t k = 0; k < ours.size(); k++) {
    int diff = std::abs(ours[k] - static_cast<int16_t>(reference[2 * k] | (reference[2 * k + 1] << 8)));
    if (k < 64 * channels) {
      EXPECT_EQ(diff, 0) << k;
    }
    worst = std::max(worst, diff);
  }
  EXPECT_LE(worst, 127);
}
