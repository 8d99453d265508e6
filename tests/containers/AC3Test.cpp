// Tests: AC-3 frame headers against ffprobe, the info processor, and copying a stream to a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/containers/TsTestStreams.h"
#include "videotools/containers/AC3Stream2FileProcessor.h"
#include "videotools/containers/AudioInfoProcessor.h"
#include "videotools/containers/VDFilterAC3.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDLogging.h"

using tstest::MemoryOut;
using tstest::MemoryStream;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a frame of size bytes filled with fill. The frame starts with the sync word 0B 77 (the
// bytes the parser checks), then two fixed bytes, then the given code at byte 4. The tests hand
// five-byte frames to parseHeader.
Bytes frame(uint8_t code, size_t size, uint8_t fill = 0x11) {
  Bytes f(size, fill);
  f[0] = 0x0B;
  f[1] = 0x77;
  f[2] = 0x12;
  f[3] = 0x34;
  f[4] = code;
  return f;
}

}  // namespace

// For each sample rate, every frame the filter reads is checked against the next line of the
// ffprobe CSV. Each CSV packet size equals p.size plus 5, and the frame count must match the line
// count exactly.
TEST(AC3Test, FrameSizesAgreeWithFfprobeAtEachRate) {
  for (int rate : {48000, 44100, 32000}) {
    SCOPED_TRACE(rate);
    const std::string base = testmedia::path("ts/ac3/sine-" + std::to_string(rate));
    MemoryStream in(testmedia::readFile(base + ".ac3"));
    auto sizes = tstest::readLines(base + ".packets.csv");
    ASSERT_FALSE(sizes.empty());
    VDFilterAC3 filter(&in);
    VDPacketAC3 p;
    size_t n = 0;
    while (filter.readPacket(p)) {
      ASSERT_LT(n, sizes.size());
      EXPECT_EQ(std::to_string(p.size + 5), sizes[n]) << "frame " << n;
      EXPECT_EQ(p.getSampleRate(), rate);
      n++;
    }
    EXPECT_EQ(n, sizes.size());
  }
}

// The top two bits of the code pick the rate and the rest the size. 0x1C at 48 kHz gives 1536
// bytes and 1536 samples / 48000 = 32 ms. 0x40 and 0x41 at 44.1 kHz give 34.83 ms. 0x80 | 37 at 32
// kHz gives 48 ms.
TEST(AC3Test, HeaderCodesAndDurations) {
  struct Case {
    uint8_t code;
    int bytes;
    double ms;
  } cases[] = {{0x1C, 1536, 32.0}, {0x40, 138, 34.83}, {0x41, 140, 34.83}, {0x80 | 37, 3840, 48.0}};
  for (const Case& c : cases) {
    VDPacketAC3 p;
    p.parseHeader(frame(c.code, 5).data());
    EXPECT_EQ(p.size, c.bytes) << int(c.code);
    EXPECT_DOUBLE_EQ(p.getFrameDuration(), c.ms);
  }
  VDPacketAC3 p;
  // 0xC0 uses the reserved rate bits, and 38 is one past the last size code (37); both raise the
  // same error.
  EXPECT_EQ(tstest::errorOf([&] { p.parseHeader(frame(0xC0, 5).data()); }),
            "Could no parse AC3, bad frame size code");
  EXPECT_EQ(tstest::errorOf([&] { p.parseHeader(frame(38, 5).data()); }),
            "Could no parse AC3, bad frame size code");
  Bytes bad = frame(0x1C, 5);
  bad[1] = 0x78;
  EXPECT_EQ(tstest::errorOf([&] { p.parseHeader(bad.data()); }),
            "Could no parse AC3, missing syncword");
}

// Empty input ends cleanly with false. Input cut inside a header (three bytes) or inside a frame
// (1000 of 1536 bytes) raises an error instead.
TEST(AC3Test, TruncatedAndEmptyInput) {
  VDPacketAC3 p;
  MemoryStream empty(Bytes{});
  VDFilterAC3 f0(&empty);
  EXPECT_FALSE(f0.readPacket(p));
  MemoryStream three(Bytes{0x0B, 0x77, 0});
  VDFilterAC3 f1(&three);
  EXPECT_EQ(tstest::errorOf([&] { f1.readPacket(p); }), "Premeture end of file");
  Bytes cut = frame(0x1C, 1536);
  cut.resize(1000);
  MemoryStream part(cut);
  VDFilterAC3 f2(&part);
  EXPECT_EQ(tstest::errorOf([&] { f2.readPacket(p); }), "Premeture end of file");
}

TEST(AC3Test, InfoProcessorReadsOneFrame) {
  MemoryStream in(testmedia::readFile(testmedia::path("ts/ac3/sine-44100.ac3")));
  VDAudioDesc desc;
  AudioInfoProcessor proc(nullptr, &desc, nullptr);
  proc.init(&in);
  EXPECT_EQ(desc.codecId, 2);
  EXPECT_STREQ(desc.codecName, "AC3");
  // The processor stops after the first frame, which is enough to fill rate and channels.
  EXPECT_FALSE(proc.runPiece());
  EXPECT_EQ(desc.sampleRate, 44100);
  EXPECT_EQ(desc.channels, 1);  // ffmpeg's sine source is mono
}

// acmod and lfeon, with the mix-level fields between them that acmod implies.
TEST(AC3Test, ChannelCountFromTheBitStreamInformation) {
  // Reading 0xED bit by bit: acmod 111 (3/2), cmixlev 01, surmixlev 10, lfeon 1, giving 6
  // channels. In 0xDB, acmod 110 (2/2) is followed by a two-bit surmixlev and then lfeon 0, giving
  // 4 channels.
  const struct {
    uint8_t bsi;  // the byte after bsid and bsmod
    int channels;
  } cases[] = {
      {0x00, 2},  // 1+1
      {0x20, 1}, {0x30, 2},  // 1/0, with LFE
      {0x40, 2}, {0x44, 3},  // 2/0 (dsurmod), with LFE
      {0x60, 3}, {0x64, 4},  // 3/0 (cmixlev)
      {0x84, 4},             // 2/1+LFE (surmixlev)
      {0xDB, 4},             // 2/2, other bits set but no LFE
      {0xEC, 5}, {0xED, 6},  // 3/2 (cmixlev, surmixlev), 3/2+LFE
  };
  for (const auto& c : cases) {
    Bytes f = frame(0x1C, 1536);
    f[5] = 0x40;
    f[6] = c.bsi;
    MemoryStream in(f);
    VDFilterAC3 filter(&in);
    VDPacketAC3 p;
    ASSERT_TRUE(filter.readPacket(p));
    EXPECT_EQ(p.getChannelCount(), c.channels) << std::hex << int(c.bsi);
  }
  // parseHeader alone does not read the bitstream information, so the channel count stays 0.
  VDPacketAC3 unread;
  unread.parseHeader(frame(0x1C, 5).data());
  EXPECT_EQ(unread.getChannelCount(), 0);
}

TEST(AC3Test, CopyToFileIsByteIdenticalAndStopsAtCutoff) {
  const Bytes source = testmedia::readFile(testmedia::path("ts/ac3/sine-48000.ac3"));
  {
    MemoryStream in(source);
    MemoryOut out;
    AC3Stream2FileProcessor proc(nullptr, &out, nullptr);
    proc.init(&in);
    while (proc.runPiece()) {
    }
    // Copying every frame reproduces the input byte for byte, and the output is closed exactly
    // once.
    EXPECT_EQ(out.bytes, source);
    EXPECT_EQ(out.closed, 1);
  }
  {
    // The cutoff is set before construction and reset before init, so the processor is checked to
    // take the cutoff when it is built.
    setExtractionCutoff(100);
    MemoryStream in(source);
    MemoryOut out;
    AC3Stream2FileProcessor proc(nullptr, &out, nullptr);
    setExtractionCutoff(0);
    proc.init(&in);
    int pieces = 0;
    while (proc.runPiece()) pieces++;
    // Three frames reach 96 ms, which is under 100; the fourth reaches 128 ms and ends the copy.
    EXPECT_EQ(pieces, 4);  // 4 x 32 ms reach 100 ms
    EXPECT_EQ(out.bytes.size(), 4u * 384u);
  }
}

TEST(AC3Test, CopyErrorsBeforeAndAfterTheFirstFrame) {
  Bytes good = frame(0x1C, 1536);
  Bytes bad = good;
  bad[0] = 0;
  {
    MemoryStream in(bad);
    MemoryOut out;
    AC3Stream2FileProcessor proc(nullptr, &out, nullptr);
    proc.init(&in);
    // A bad first frame raises the parse error, and the output is still closed.
    EXPECT_EQ(tstest::errorOf([&] { proc.runPiece(); }), "Could no parse AC3, missing syncword");
    EXPECT_EQ(out.closed, 1);
  }
  {
    Bytes twice = good;
    twice.insert(twice.end(), bad.begin(), bad.end());
    MemoryStream in(twice);
    MemoryOut out;
    AC3Stream2FileProcessor proc(nullptr, &out, nullptr);
    proc.init(&in);
    // A bad frame after a good one ends the copy with false and no error, keeping only the good
    // frame's bytes.
    EXPECT_TRUE(proc.runPiece());
    EXPECT_FALSE(proc.runPiece());
    EXPECT_EQ(out.bytes, good);
  }
  {
    // A failed write is never taken for the end of the copy.
    Bytes twice = good;
    twice.insert(twice.end(), good.begin(), good.end());
    MemoryStream in(twice);
    MemoryOut out;
    // 2000 bytes leaves room for the first 1536-byte frame but not the second, so the second
    // piece's write fails and raises the error.
    out.failAfter = 2000;
    AC3Stream2FileProcessor proc(nullptr, &out, nullptr);
    proc.init(&in);
    EXPECT_TRUE(proc.runPiece());
    EXPECT_EQ(tstest::errorOf([&] { proc.runPiece(); }), "disk full");
  }
}
