// Tests: LPCM block headers, filter, info and encoder, the audio sample views and the PCM decoder.
#include <gtest/gtest.h>

#include <vector>

#include "support/containers/TsTestStreams.h"
#include "videotools/containers/AudioInfoProcessorLPCM.h"
#include "videotools/containers/VDAudioSampleConverter.h"
#include "videotools/containers/VDDecoderLPCM.h"
#include "videotools/containers/VDDecoderPCM.h"
#include "videotools/containers/VDEncoderLPCM.h"
#include "videotools/containers/VDFilterLPCM.h"
#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDContainerBasic.h"

using tstest::MemoryOut;
using tstest::MemoryStream;
using Bytes = std::vector<uint8_t>;

namespace {

// Appends payload bytes of fill after header, assuming a four-byte header.
Bytes block(Bytes header, size_t payload, uint8_t fill = 0) {
  Bytes b = header;
  b.resize(4 + payload, fill);
  return b;
}

// Sets only the audio description that the encoder and decoder read through init.
class AudioContainer : public VDContainerBasic {
 public:
  explicit AudioContainer(int channels, int bits = 16, int rate = 48000) {
    audioDesc.channels = static_cast<uint8_t>(channels);
    audioDesc.bitsPerSample = static_cast<uint8_t>(bits);
    audioDesc.sampleRate = rate;
  }
};

}  // namespace

TEST(LPCMTest, BlockHeaders) {
  VDPacketLPCM p;
  // The first two bytes give the block size, 0x03C0 = 960. 960 / (2 channels × 2 bytes) gives 240
  // frames.
  EXPECT_EQ(p.parseHeader(Bytes{0x03, 0xC0, 0x31, 0x40}.data()), 960);
  EXPECT_EQ(p.sampleRate, 48000u);
  EXPECT_EQ(p.bits, 16u);
  EXPECT_EQ(p.channels, 2u);
  EXPECT_EQ(p.frameCount, 240u);
  // Third-byte high nibble 1 is mono, which is stored with two channels.
  p.parseHeader(Bytes{0x00, 0x10, 0x11, 0x40}.data());
  EXPECT_EQ(p.channels, 2u);  // mono is stored as a pair
  EXPECT_EQ(p.layoutChannels, 1u);
  p.parseHeader(Bytes{0x00, 0x18, 0x94, 0xC0}.data());
  EXPECT_EQ(p.channels, 6u);
  EXPECT_EQ(p.layoutChannels, 6u);
  // Assignment 8 is 5.0 stored as six channels. Frequency nibble 4 gives 96 kHz and fourth byte
  // 0xC0 gives 24 bits.
  p.parseHeader(Bytes{0x00, 0x18, 0x84, 0xC0}.data());
  EXPECT_EQ(p.channels, 6u);  // 5.0 with a padding channel
  EXPECT_EQ(p.layoutChannels, 5u);
  EXPECT_EQ(p.sampleRate, 96000u);
  EXPECT_EQ(p.bits, 24u);
  // Rejected: an assignment of 12 or 0, frequency nibbles 2 and 3, and a bits field of 0.
  for (Bytes bad : {Bytes{0, 4, 0xC1, 0x40}, Bytes{0, 4, 0x32, 0x40}, Bytes{0, 4, 0x33, 0x40},
                    Bytes{0, 4, 0x31, 0x00}, Bytes{0, 4, 0x01, 0x40}}) {
    EXPECT_EQ(tstest::errorOf([&] { p.parseHeader(bad.data()); }), "Bad LPCM header");
  }
}

TEST(LPCMTest, FilterEndsAndTruncations) {
  VDPacketLPCM p;
  MemoryStream exact(block({0x00, 0x08, 0x31, 0x40}, 8, 7));
  VDFilterLPCM f(&exact);
  ASSERT_TRUE(f.readPacket(p));
  EXPECT_EQ(p.size, 8);
  EXPECT_EQ(p.payload[7], 7);
  // After a block that ends exactly at the end of input, the next read returns false rather than
  // raising an error.
  EXPECT_FALSE(f.readPacket(p));
  MemoryStream inHeader(Bytes{0x00, 0x08});
  VDFilterLPCM f2(&inHeader);
  EXPECT_EQ(tstest::errorOf([&] { f2.readPacket(p); }), "Premeture end of file");
  MemoryStream inPayload(block({0x00, 0x08, 0x31, 0x40}, 5));
  VDFilterLPCM f3(&inPayload);
  // A cut inside the payload raises a differently worded message from a cut inside the header.
  EXPECT_EQ(tstest::errorOf([&] { f3.readPacket(p); }), "Premature end of file");
  // A block larger than the old fixed buffer is read whole.
  MemoryStream big(block({0x5D, 0xC0, 0x54, 0x40}, 24000, 3));
  VDFilterLPCM f4(&big);
  ASSERT_TRUE(f4.readPacket(p));
  EXPECT_EQ(p.size, 24000);
}

TEST(LPCMTest, InfoProcessorReportsTheFirstBlock) {
  MemoryStream in(block({0x03, 0xC0, 0x91, 0x40}, 960));
  VDAudioDesc desc;
  AudioInfoProcessorLPCM proc(nullptr, &desc, nullptr);
  proc.init(&in);
  EXPECT_FALSE(proc.runPiece());
  EXPECT_EQ(desc.codecId, 4);
  EXPECT_STREQ(desc.codecName, "LPCM");
  EXPECT_EQ(desc.channels, 6);
  EXPECT_EQ(desc.sampleRate, 48000);
  EXPECT_EQ(desc.bitsPerSample, 16);
  // 16 bits × 6 channels × 48000 Hz = 4608000 bits per second.
  EXPECT_EQ(desc.bitRate, 16 * 6 * 48000);
}

TEST(LPCMTest, EncoderWritesFiveMillisecondBlocks) {
  MemoryOut out;
  VDEncoderLPCM enc(&out);
  AudioContainer container(2);
  enc.init(&container);
  VDAudioDesc desc;
  desc.channels = 2;
  desc.bitsPerSample = 16;
  desc.sampleRate = 48000;
  VDStandardAudioFrameGroup source(16, 2, true, true, 1000, nullptr);
  for (unsigned i = 0; i < 1000; i++) {
    // Frame i is a little-endian left sample equal to i and a right sample of 0x1234.
    unsigned char* s = source.getBuffer() + i * 4;
    s[0] = static_cast<uint8_t>(i);
    s[1] = static_cast<uint8_t>(i >> 8);
    s[2] = 0x34;
    s[3] = 0x12;
  }
  for (unsigned i = 0; i < 1000; i++) {
    VDFrame* target = enc.getInputFrame(desc);
    source.getFrame(i)->copyTo(target);
    enc.encode(target, desc);
  }
  enc.finish(desc);
  EXPECT_EQ(enc.getBlockCount(), 5);
  // Blocks hold 240 frames (5 ms at 48 kHz). 1000 frames make four full 960-byte blocks and a last
  // block of 40 frames × 4 bytes = 160 bytes, whose size field is 00 A0.
  ASSERT_EQ(out.bytes.size(), 4 * (4 + 960) + 4 + 160u);
  EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 4), (Bytes{0x03, 0xC0, 0x31, 0x40}));
  const size_t last = 4 * 964;
  EXPECT_EQ(Bytes(out.bytes.begin() + last, out.bytes.begin() + last + 4), (Bytes{0x00, 0xA0, 0x31, 0x40}));
  // Little-endian input comes out big-endian.
  EXPECT_EQ(out.bytes[4 + 4 * 3], 0x00);
  EXPECT_EQ(out.bytes[4 + 4 * 3 + 1], 0x03);
  EXPECT_EQ(out.bytes[4 + 4 * 3 + 2], 0x12);
  EXPECT_EQ(out.closed, 1);

  VDEncoderLPCM other(&out);
  desc.sampleRate = 192000;
  other.init(&container);
  other.getInputFrame(desc);
  other.finish(desc);
  // The single requested frame is flushed as a block with a 4-byte payload. The header's third
  // byte therefore sits six bytes from the end, carrying frequency code 5 for 192 kHz.
  EXPECT_EQ(out.bytes[out.bytes.size() - 4 - 2], 0x35);  // frequency code 5
}

// The header has codes for 48, 96 and 192 kHz only, and the assignment
// announces the channels the block holds (odd counts padded to even).
TEST(LPCMTest, EncoderRefusesOtherRatesAndAssignsChannelsByCount) {
  AudioContainer container(2);
  for (int rate : {44100, 32000, 0}) {
    MemoryOut out;
    VDEncoderLPCM enc(&out);
    enc.init(&container);
    VDAudioDesc desc;
    desc.channels = 2;
    desc.bitsPerSample = 16;
    desc.sampleRate = rate;
    EXPECT_EQ(tstest::errorOf([&] { enc.getInputFrame(desc); }), "LPCM Sample Rate Not Implemented") << rate;
  }
  const struct {
    int channels, assignment, stored;
  } cases[] = {{1, 1, 2}, {2, 3, 2}, {3, 4, 4}, {4, 7, 4}, {5, 8, 6}, {6, 9, 6}, {8, 11, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    MemoryOut out;
    VDEncoderLPCM enc(&out);
    enc.init(&container);
    VDAudioDesc desc;
    desc.channels = static_cast<uint8_t>(c.channels);
    desc.bitsPerSample = 16;
    desc.sampleRate = 48000;
    VDStandardAudioFrameGroup source(16, c.channels, false, true, 3, nullptr);
    // Input bytes are numbered from 1, so padding zeros in the output cannot be confused with
    // input.
    for (int i = 0; i < 3 * c.channels * 2; i++) source.getBuffer()[i] = static_cast<uint8_t>(i + 1);
    for (unsigned i = 0; i < 3; i++) {
      VDFrame* target = enc.getInputFrame(desc);
      source.getFrame(i)->copyTo(target);
      enc.encode(target, desc);
    }
    enc.finish(desc);
    const int size = 3 * c.stored * 2;
    ASSERT_EQ(out.bytes.size(), 4u + size);
    EXPECT_EQ(out.bytes[2] >> 4, c.assignment);
    EXPECT_EQ((out.bytes[0] << 8) | out.bytes[1], size);
    VDPacketLPCM block;
    EXPECT_EQ(block.parseHeader(out.bytes.data()), size);
    EXPECT_EQ(block.channels, static_cast<uint32_t>(c.stored));
    EXPECT_EQ(block.frameCount, 3u);
    for (int f = 0; f < 3; f++) {
      for (int b = 0; b < c.stored * 2; b++) {
        // Bytes past the real channels are padding and must be 0. For 3 channels stored as 4,
        // frame 1 byte 2 expects 1×6+2+1 = 9, while bytes 6 and 7 expect 0. The big-endian input
        // is copied unchanged.
        const uint8_t want = b < c.channels * 2 ? static_cast<uint8_t>(f * c.channels * 2 + b + 1) : 0;
        EXPECT_EQ(out.bytes[4 + f * c.stored * 2 + b], want) << f << " " << b;
      }
    }
  }
  MemoryOut out;
  VDEncoderLPCM enc(&out);
  enc.init(&container);
  VDAudioDesc desc;
  desc.channels = 9;
  desc.bitsPerSample = 16;
  desc.sampleRate = 48000;
  // Nine channels have no assignment code, so the encoder refuses them.
  EXPECT_EQ(tstest::errorOf([&] { enc.getInputFrame(desc); }), "Audio Sample Type Not Implemented");
}

TEST(AudioSampleTest, GroupsFramesAndSamplesAreViews) {
  VDStandardAudioFrameGroup g(16, 2, true, true, 240, nullptr);
  // 240 frames × 2 channels × 2 bytes = 960. Frames and samples point into this one buffer.
  EXPECT_EQ(g.getByteSize(), 960u);
  auto* f = static_cast<VDStandardAudioFrame*>(g.getFrame(10));
  // Frame 10 starts at 10 × 4 bytes; its channel 1 sample starts two bytes further, at 42.
  EXPECT_EQ(f->data, g.getBuffer() + 40);
  auto* s = static_cast<VDStandardAudioSample*>(&f->getSample(1, 0));
  EXPECT_EQ(s->data, g.getBuffer() + 42);
  EXPECT_EQ(f->getType().sample.detail, 11);
  EXPECT_EQ(tstest::errorOf([] { VDStandardAudioFrameGroup bad(24, 2, false, true, 4, nullptr); }),
            "Audio Sample Type Not Implemented");
  EXPECT_EQ(tstest::errorOf([] { VDStandardAudioFrameGroup bad(16, 2, false, false, 4, nullptr); }),
            "Audio Sample Type Not Implemented");

  unsigned char le[2] = {0x34, 0x12}, out[2] = {0, 0};
  VDStandardAudioSample from(16, true, true, le);
  VDStandardAudioSample big(16, false, true, out);
  // Converting the little-endian 0x1234 to big-endian swaps the bytes; converting to little-endian
  // keeps their order.
  VDAudioSampleConverter::shared().convert(from, big);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  VDStandardAudioSample little(16, true, true, out);
  VDAudioSampleConverter::shared().convert(from, little);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x12);
}

TEST(PCMDecoderTest, ReadsWholeFramesOfTheDescribedLayout) {
  Bytes pcm(6398);
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<uint8_t>(i * 7);
  {
    MemoryStream in(pcm);
    AudioContainer stereo(2);
    VDDecoderPCM dec(true);
    dec.init(&in, &stereo);
    auto* g = static_cast<VDStandardAudioFrameGroup*>(dec.getNextFrame());
    ASSERT_NE(g, nullptr);
    // 6398 bytes hold 1599 whole stereo frames (6396 bytes). The two bytes left over are never
    // returned, and the next call gives null.
    EXPECT_EQ(g->getFrameCount(), 1599u);
    EXPECT_EQ(Bytes(g->getBuffer(), g->getBuffer() + 6396), Bytes(pcm.begin(), pcm.begin() + 6396));
    EXPECT_EQ(dec.getNextFrame(), nullptr);
  }
  {
    // Six channels: every read is a whole number of frames, nothing is lost
    // between reads.
    Bytes six(12 * 1000);
    for (size_t i = 0; i < six.size(); i++) six[i] = static_cast<uint8_t>(i * 13);
    MemoryStream in(six);
    AudioContainer surround(6);
    VDDecoderPCM dec(false);
    dec.init(&in, &surround);
    Bytes got;
    while (auto* g = static_cast<VDStandardAudioFrameGroup*>(dec.getNextFrame())) {
      EXPECT_EQ(g->channels, 6);
      got.insert(got.end(), g->getBuffer(), g->getBuffer() + g->getByteSize());
    }
    EXPECT_EQ(got, six);
  }
  MemoryStream in(pcm);
  AudioContainer eightBit(2, 8);
  VDDecoderPCM dec(true);
  // 8-bit samples are refused already at init.
  EXPECT_EQ(tstest::errorOf([&] { dec.init(&in, &eightBit); }), "Audio Sample Type Not Implemented");
}

TEST(PCMDecoderTest, BigEndianSamplesConvertToFfmpegsLittleEndian) {
  // "twos" samples from ffmpeg, decoded and copied frame by frame into a
  // little-endian group, equal ffmpeg's own s16le output of the same source.
  MemoryStream in(testmedia::readFile(testmedia::path("ts/pcm/sine-stereo.s16be")));
  AudioContainer stereo(2);
  VDDecoderPCM dec(false);
  dec.init(&in, &stereo);
  Bytes little;
  while (VDFrameGroup* g = dec.getNextFrame()) {
    VDStandardAudioFrameGroup out(16, 2, true, true, g->getFrameCount(), nullptr);
    for (unsigned i = 0; i < g->getFrameCount(); i++) {
      VDFrame* from = g->getFrame(i);
      VDFrame* to = out.getFrame(i);
      EXPECT_NE(from->getType(), to->getType());
      for (unsigned c = 0; c < 2; c++) VDAudioSampleConverter::shared().convert(from->getSample(c, 0), to->getSample(c, 0));
    }
    little.insert(little.end(), out.getBuffer(), out.getBuffer() + out.getByteSize());
  }
  // Every frame's two samples are converted into a little-endian group. The joined 19200 bytes are
  // compared by MD5 against the first line of the reference file.
  EXPECT_EQ(little.size(), 19200u);
  EXPECT_EQ(testmedia::md5Hex(little.data(), little.size()),
            tstest::readLines(testmedia::path("ts/pcm/sine-stereo.s16le.md5")).front());
}
