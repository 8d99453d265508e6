#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "MemoryByteStream.h"
#include "QTOracle.h"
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
      {2, 2048, 2048, {2040}},
      {1, 1024, 1024, {2040}},
      {2, 1024, 1024 + 8 + 8 + 4, {1016, 8}},  // second block: one whole pass and a lone left group
      {1, 256, 256 + 3, {504}},                 // a header cut short gives nothing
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

// ffmpeg rounds each step exactly where the standard algorithm shifts, and
// outputs each block's header predictor as a sample: after dropping those,
// the two decodes agree to within that rounding.
void expectCloseToFfmpeg(const std::vector<uint8_t>& pcm) {
  auto reference = testmedia::readFile(testmedia::path("qt/adpcm-ima.s16le"));
  const int perBlock = 1017, frameBytes = 4;
  std::vector<int16_t> expected;
  for (size_t start = 0; start < reference.size(); start += perBlock * frameBytes)
    for (size_t i = start + frameBytes; i + 1 < std::min(reference.size(), start + perBlock * frameBytes); i += 2)
      expected.push_back(static_cast<int16_t>(reference[i] | (reference[i + 1] << 8)));
  ASSERT_EQ(pcm.size(), expected.size() * 2);
  int worst = 0;
  double total = 0;
  for (size_t k = 0; k < expected.size(); k++) {
    int ours = static_cast<int16_t>(pcm[2 * k] | (pcm[2 * k + 1] << 8));
    int diff = std::abs(ours - expected[k]);
    worst = std::max(worst, diff);
    total += diff;
  }
  EXPECT_LE(worst, 12);
  EXPECT_LE(total / expected.size(), 4.0);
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
  demux.initialise();
  uint32_t audioId = demux.getStreamId(demux.getAudioStreamIndex(0));
  std::vector<uint8_t> track;
  while (VDPacket* raw = demux.readNextPacket()) {
    std::unique_ptr<VDPacket> packet(raw);
    unsigned char buffer[500];
    int n = demux.getPacketData(0, raw, 500, buffer);
    if (static_cast<uint32_t>(raw->getPacketId()) == audioId) track.insert(track.end(), buffer, buffer + n);
  }
  MemoryByteStream trackInput(track);
  VDDecoderADPCM fromMovie;
  fromMovie.init(&trackInput, &demux);
  EXPECT_EQ(decodeAll(fromMovie), pcm);
}
