// Tests: WAVE files written from descriptions, read back in video-frame pieces, and their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "support/containers/MemoryByteStream.h"
#include "support/TestMedia.h"
#include "videotools/containers/VDDecoderWAV.h"
#include "videotools/containers/VDEncoderWAV.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStreamOut.h"

namespace {

// Gives the codecs a container whose audio description has the channels and rate given, 16 bits
// per sample, and a video rate that defaults to 0. Tests that need another sample width overwrite
// bitsPerSample after construction.
class WavContainer : public VDContainerBasic {
 public:
  WavContainer(int channels, int rate, double fps = 0) {
    // The count is narrowed to uint8_t, so any value from 0 to 255 reaches the decoder unchanged.
    // The 255-channel case below relies on that.
    audioDesc.channels = static_cast<uint8_t>(channels);
    audioDesc.sampleRate = rate;
    audioDesc.bitsPerSample = 16;
    videoDesc.fps = fps;
  }
};

// An output that is not a file: keeps what is written.
class MemoryOut : public VDByteStreamOut {
 public:
  // Opening again empties the vector, so the bytes always hold only what was written since the
  // last open.
  void open() override { bytes.clear(); }
  void close() override { closed = true; }
  void writeByte(unsigned char b) override { bytes.push_back(b); }
  void writeBytes(int n, const unsigned char* data) override { bytes.insert(bytes.end(), data, data + n); }
  const char* getName() override { return "memory"; }
  std::vector<uint8_t> bytes;
  bool closed = false;
};

// Reads n bytes starting at at as one little-endian unsigned value, taking the highest byte first
// and shifting it up. For example, bytes 0x80 0xBB 0x00 0x00 give 0xBB80 = 48000. The range
// at..at+n-1 must lie inside b, because operator[] does not check it.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = (v << 8) | b[at + i];
  return v;
}

// Encodes frames whose samples count up, as the conversion pipeline would.
void encodeFrames(VDEncoderWAV& encoder, int frames, int channels) {
  // Only the channel count is set; the encoder takes every other header field from the container
  // given to init.
  VDAudioDesc desc;
  desc.channels = static_cast<uint8_t>(channels);
  for (int f = 0; f < frames; f++) {
    // Each input frame holds one sample per channel, so frames counts sample frames. It is not a
    // video frame's worth.
    auto* frame = static_cast<VDStandardAudioFrame*>(encoder.getInputFrame(desc));
    for (int c = 0; c < frame->channels; c++) {
      // Sample frame f carries 2f on channel 0 and 2f+1 on channel 1, so stereo data reads back as
      // consecutive integers. At the largest count used (1920 frames), the values stay well inside
      // int16_t.
      int16_t v = static_cast<int16_t>(f * 2 + c);
      // Channel c goes at byte 2*c, so the channels are interleaved in channel order.
      memcpy(frame->data + 2 * c, &v, 2);
    }
    encoder.encode(frame, desc);
  }
  // Called once after the last frame. The header checks below are made only after this call.
  encoder.finish(desc);
}

}  // namespace

TEST(WAVFiles, FileHeaderFollowsTheDescriptionAndItsLength) {
  struct Case {
    int channels, rate;
  } cases[] = {{2, 48000}, {1, 11025}};
  for (auto& c : cases) {
    std::string path = testmedia::tempDir("wav-file") + "/out.wav";
    VDFileStreamOut out(path.c_str());
    WavContainer container(c.channels, c.rate);
    VDEncoderWAV encoder(&out);
    encoder.init(&container);
    encodeFrames(encoder, 1000, c.channels);
    auto bytes = testmedia::readFile(path);
    // Payload size is frames × 2 bytes × channels. For {2, 48000} that is 1000 × 2 × 2 = 4000
    // bytes, so the file is 4044 bytes long.
    uint32_t data = 1000u * 2 * c.channels;
    ASSERT_EQ(bytes.size(), 44u + data);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF length counts everything after its own 8 bytes: 44 − 8 + 4000 = 4036 in the stereo
    // case.
    EXPECT_EQ(le(bytes, 4, 4), 36 + data);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(bytes, 16, 4), 16u);
    EXPECT_EQ(le(bytes, 20, 2), 1u);
    EXPECT_EQ(le(bytes, 22, 2), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(le(bytes, 24, 4), static_cast<uint32_t>(c.rate));
    // Byte rate is rate × block size. For stereo that is 48000 × 4 = 192000; for mono it is 11025
    // × 2 = 22050.
    EXPECT_EQ(le(bytes, 28, 4), static_cast<uint32_t>(c.rate * 2 * c.channels));
    EXPECT_EQ(le(bytes, 32, 2), static_cast<uint32_t>(2 * c.channels));
    EXPECT_EQ(le(bytes, 34, 2), 16u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(le(bytes, 40, 4), data);
    // Checks the last channel of sample frame 7, which sits at 44 + 7 × (2 × channels) + 2 ×
    // (channels − 1). Its value is 2 × 7 + channels − 1: for stereo, byte 74 holds 15; for mono,
    // byte 58 holds 14.
    EXPECT_EQ(le(bytes, 44 + 2 * c.channels * 7 + 2 * (c.channels - 1), 2), static_cast<uint32_t>(14 + c.channels - 1));
  }
}

TEST(WAVFiles, OutputThatCannotBeReopenedKeepsThePlaceholders) {
  MemoryOut out;
  VDEncoderWAV encoder(&out);
  // With no container, the header falls back to 2 channels at 48000 Hz, as the asserts below show.
  encoder.init(nullptr);
  encodeFrames(encoder, 10, 2);
  // Ten stereo frames give 10 × 2 × 2 = 40 payload bytes behind the 44-byte header.
  ASSERT_EQ(out.bytes.size(), 44u + 40u);
  // The length fields keep their first values (data 10000000, RIFF 10000100) rather than the real
  // 40 and 76.
  EXPECT_EQ(le(out.bytes, 4, 4), 10000100u);
  EXPECT_EQ(le(out.bytes, 40, 4), 10000000u);
  EXPECT_EQ(le(out.bytes, 24, 4), 48000u);
  EXPECT_EQ(le(out.bytes, 22, 2), 2u);
  EXPECT_TRUE(out.closed);
}

TEST(WAVFiles, ReaderCutsFramesOfOneVideoFrame) {
  struct Case {
    int channels;
    double fps;
    int samples, readBytes, outBytes;
  } cases[] = {{2, 25, 1920, 7680, 7680}, {2, 0, 1920, 7680, 7680}, {6, 50, 960, 11520, 3840}};
  for (auto& c : cases) {
    WavContainer container(c.channels, 48000, c.fps);
    // One stray byte precedes "data", and the length field after it is zero. The reader still
    // produces frames from the bytes that follow.
    std::vector<uint8_t> file{'x', 'd', 'a', 't', 'a', 0, 0, 0, 0};
    // Each payload byte equals its offset mod 256, so a buffer byte shows which input byte it was
    // copied from.
    for (int i = 0; i < c.readBytes + 10; i++) file.push_back(static_cast<uint8_t>(i));
    MemoryByteStream input(file);
    VDDecoderWAV decoder;
    decoder.init(&input, &container);
    auto* frame = static_cast<VDFrameWAV*>(decoder.getNextFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->sampleCount, c.samples);
    EXPECT_EQ(static_cast<int>(frame->getDataSize()), c.outBytes);
    if (c.channels == 6) {
      // The first two channels of each 12-byte input frame.
      EXPECT_EQ(frame->buffer[4], 12);
      EXPECT_EQ(frame->buffer[7], 15);
    }
    // The 10 bytes left over still give a second frame reporting the full sample count, and after
    // that getNextFrame returns nullptr.
    auto* last = static_cast<VDFrameWAV*>(decoder.getNextFrame());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->sampleCount, c.samples);
    EXPECT_EQ(decoder.getNextFrame(), nullptr);
  }
}

TEST(WAVFiles, ReaderErrors) {
  // Returns the text of the VDException that init throws, or "none" if init returns normally. Each
  // case uses its own decoder.
  auto textOf = [](VDDecoderWAV& decoder, VDByteStream* input, VDContainer* container) {
    try {
      decoder.init(input, container);
    } catch (const VDException& e) {
      return std::string(e.getText());
    }
    return std::string("none");
  };
  // A doubled 'd' before "data" is refused, while the single stray 'x' in the previous test is
  // accepted.
  MemoryByteStream broken({'d', 'd', 'a', 't', 'a', 1, 2, 3, 4});
  WavContainer container(2, 48000, 25);
  VDDecoderWAV a, b;
  EXPECT_EQ(textOf(a, &broken, &container), "WAV Header not found");
  MemoryByteStream fine({'d', 'a', 't', 'a', 1, 2, 3, 4});
  EXPECT_EQ(textOf(b, &fine, nullptr), "WAV Decoder requires a container for audio information");
  WavContainer odd(2, 48000, 25);
  // A zero sample width is refused at init.
  odd.audioDesc.bitsPerSample = 0;
  VDDecoderWAV c;
  MemoryByteStream again({'d', 'a', 't', 'a', 1, 2, 3, 4});
  EXPECT_EQ(textOf(c, &again, &odd), "WAV Decoder - audio format not supported");
  VDFrameWAV frame;
  // A default-constructed frame has no samples to hand out, so getSample throws.
  EXPECT_THROW(frame.getSample(0, 0), VDException);
}

// Formats past what the reader handles are refused before any size is computed from them (255 channels
// of 248 bits at 25 MHz once overflowed the read size); the widest accepted one reads.
TEST(WAVFiles, ReaderBoundsItsFormat) {
  struct Case {
    int channels, bits, rate;
    bool accepted;
  } cases[] = {{255, 248, 25000000, false}, {9, 16, 48000, false},  {2, 40, 48000, false},
               {2, 16, 400000, false},      {2, 16, -48000, false}, {8, 32, 384000, true}};
  for (auto& c : cases) {
    WavContainer container(c.channels, c.rate, 25);
    // Narrowed to uint8_t like the channel count; 248 survives the narrowing.
    container.audioDesc.bitsPerSample = static_cast<uint8_t>(c.bits);
    MemoryByteStream input({'d', 'a', 't', 'a', 1, 2, 3, 4, 5, 6});
    VDDecoderWAV decoder;
    if (c.accepted) {
      decoder.init(&input, &container);
      auto* frame = static_cast<VDFrameWAV*>(decoder.getNextFrame());
      ASSERT_NE(frame, nullptr);
      // 384000 ÷ 25 = 15360 samples, two channels kept, 4 bytes each: 122880 bytes, even though
      // only 6 payload bytes exist.
      EXPECT_EQ(static_cast<int>(frame->getDataSize()), 15360 * 2 * 4);
      continue;
    }
    try {
      decoder.init(&input, &container);
      // Reached only if init accepted a format that should have been refused. The message names
      // that format.
      ADD_FAILURE() << c.channels << "/" << c.bits << "/" << c.rate;
    } catch (const VDException& e) {
      EXPECT_STREQ(e.getText(), "WAV Decoder - audio format not supported");
    }
  }
}

TEST(WAVFiles, WrittenFileReadsBack) {
  std::string path = testmedia::tempDir("wav-back") + "/out.wav";
  VDFileStreamOut out(path.c_str());
  WavContainer container(2, 48000, 25);
  VDEncoderWAV encoder(&out);
  encoder.init(&container);
  // 1920 sample frames is exactly one 25 fps frame at 48000 Hz, so the whole payload fits in a
  // single decoded frame.
  encodeFrames(encoder, 1920, 2);
  MemoryByteStream input(testmedia::readFile(path));
  VDDecoderWAV decoder;
  decoder.init(&input, &container);
  auto* frame = static_cast<VDFrameWAV*>(decoder.getNextFrame());
  ASSERT_NE(frame, nullptr);
  // Samples every 97th stereo sample frame (4 bytes each). Left must read 2f and right 2f+1, as
  // encodeFrames wrote them.
  for (int f = 0; f < 1920; f += 97) {
    int16_t left, right;
    memcpy(&left, frame->buffer + 4 * f, 2);
    memcpy(&right, frame->buffer + 4 * f + 2, 2);
    EXPECT_EQ(left, static_cast<int16_t>(2 * f));
    EXPECT_EQ(right, static_cast<int16_t>(2 * f + 1));
  }
  // With no bytes past the one frame, nothing more is returned. Compare the 10 spare bytes in the
  // frame-cutting test, which did yield a second frame.
  EXPECT_EQ(decoder.getNextFrame(), nullptr);
}
