// Tests: the stream information record's byte image and its round trip through the descriptions.
#include "videotools/core/VDVideoInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "videotools/core/VDMovieDesc.h"

namespace {

// The image is built with memcpy of host integers, so it matches only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the golden image below is little-endian");

// A byte image built from the record's published offsets, independent of the
// struct declarations.
class Image {
 public:
  Image() : bytes(2312, 0) {}
  void i32(size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }
  void i64(size_t at, int64_t v) { std::memcpy(&bytes[at], &v, 8); }
  void f64(size_t at, double v) { std::memcpy(&bytes[at], &v, 8); }
  // Copies the text without its terminator; the zero-filled image supplies the terminator.
  void text(size_t at, const char* s) { std::memcpy(&bytes[at], s, std::strlen(s)); }
  void byte(size_t at, uint8_t v) { bytes[at] = v; }
  std::vector<uint8_t> bytes;
};

// Every field gets a distinct non-zero value, so a misplaced field shows up in the byte image.
VDMovieDesc sampleMovie() {
  VDMovieDesc m;
  std::strcpy(m.video.codecName, "H.264");
  m.video.codecId = 1;
  m.video.width = 1920;
  m.video.height = 1080;
  m.video.fps = 29.97;
  m.video.interlaced = true;
  m.video.duration = 60.0;
  m.video.bitRate = 24000000;
  m.video.aspectRatioIdc = 1;
  m.video.aspectRatioWidth = 1;
  m.video.aspectRatioHeight = 1;
  m.video.startOffset = 600;
  std::strcpy(m.audio.codecName, "AC3");
  m.audio.codecId = 2;
  m.audio.channels = 2;
  m.audio.sampleRate = 48000;
  m.audio.bitsPerSample = 16;
  m.audio.duration = 10.0;
  m.audio.bitRate = 256000;
  m.audio.startOffset = 650;
  m.duration = 12.3456;
  m.fileSize = 123456789012ull;
  m.bitRate = 25000000;
  m.startTime = 42;
  return m;
}

}  // namespace

TEST(VDVideoInfo, GoldenByteImageOfOneRecord) {
  VDMovieDesc movie = sampleMovie();
  VDVideoInfo info;
  movie.getVideoInfo(info);

  Image want;
  // Header: codec count, start time, duration in whole milliseconds (12.3456 s is truncated to
  // 12345), bit rate and the 64-bit file size.
  want.i32(0, 2);
  want.i32(4, 42);
  want.i32(8, 12345);
  want.i32(12, 25000000);
  want.i64(16, 123456789012ll);
  // The video entry is first at byte 24 and the audio entry follows at 24 + 572.
  const size_t v = 24, a = 24 + 572;
  want.text(v + 0, "H.264");
  // The type text sits 255 bytes into each entry, after the codec name.
  want.text(v + 255, "Video");
  want.i32(v + 520, 1920);
  want.i32(v + 524, 1080);
  want.i32(v + 528, 24000000);
  // 60 s of video as 60000 ms.
  want.i32(v + 532, 60000);
  // 60 s at 29.97 fps is 1798.2, truncated to 1798.
  want.i32(v + 536, 1798);
  want.f64(v + 540, 29.97);
  // The interlaced flag is a single byte.
  want.byte(v + 548, 1);
  want.i32(v + 552, 1);
  want.i32(v + 556, 1);
  want.i32(v + 560, 1);
  want.i64(v + 564, 600);
  want.text(a + 0, "AC3");
  want.text(a + 255, "Audio");
  want.i32(a + 512, 2);
  want.i32(a + 516, 48000);
  want.i32(a + 528, 1536000);  // channels x rate x bits
  want.i32(a + 532, 10000);
  // 10 s of audio is 10000 ms; 10 s at 48000 Hz is 480000.
  want.i32(a + 536, 480000);
  want.i64(a + 564, 650);

  std::vector<uint8_t> got(sizeof info);
  std::memcpy(got.data(), &info, sizeof info);
  ASSERT_EQ(got.size(), want.bytes.size());
  // Compares byte by byte, so a failure names the first wrong offset.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want.bytes[i]) << "byte " << i;
}

TEST(VDVideoInfo, DescriptionRecordDescriptionRoundTrip) {
  VDMovieDesc movie = sampleMovie();
  VDVideoInfo info;
  movie.getVideoInfo(info);
  VDMovieDesc back(info);
  EXPECT_STREQ(back.video.codecName, "H.264");
  EXPECT_STREQ(back.video.typeText, "Video");
  EXPECT_EQ(back.video.codecId, 1);
  // The description read back from the record has kind 1 for video.
  EXPECT_EQ(back.video.kind, 1);
  EXPECT_EQ(back.video.width, 1920);
  EXPECT_EQ(back.video.height, 1080);
  EXPECT_EQ(back.video.fps, 29.97);
  EXPECT_TRUE(back.video.interlaced);
  EXPECT_EQ(back.video.duration, 60.0);
  EXPECT_EQ(back.video.bitRate, 24000000);
  EXPECT_EQ(back.video.aspectRatioIdc, 1);
  EXPECT_EQ(back.video.aspectRatioWidth, 1);
  EXPECT_EQ(back.video.aspectRatioHeight, 1);
  EXPECT_EQ(back.video.startOffset, 600);
  EXPECT_STREQ(back.audio.codecName, "AC3");
  EXPECT_STREQ(back.audio.typeText, "Audio");
  EXPECT_EQ(back.audio.codecId, 2);
  EXPECT_EQ(back.audio.channels, 2);
  EXPECT_EQ(back.audio.sampleRate, 48000);
  EXPECT_EQ(back.audio.bitsPerSample, 16);
  // The audio bit rate comes back as channels × rate × bits, 1536000, not the 256000 that was set.
  EXPECT_EQ(back.audio.bitRate, 1536000);
  EXPECT_EQ(back.audio.duration, 10.0);
  EXPECT_EQ(back.audio.startOffset, 650);
  EXPECT_DOUBLE_EQ(back.duration, 12.345);  // to the millisecond
  EXPECT_EQ(back.fileSize, 123456789012ull);
  EXPECT_EQ(back.bitRate, 25000000);
  EXPECT_EQ(back.startTime, 42);

  // And once more through the record: the same bytes.
  VDVideoInfo again;
  back.getVideoInfo(again);
  VDVideoInfo first;
  movie.getVideoInfo(first);
  first.duration = 12345;
  // The second pass through the record reproduces the first record byte for byte.
  EXPECT_EQ(std::memcmp(&again, &first, sizeof first), 0);
}

TEST(VDVideoInfo, DurationsClampAndEmptyAudio) {
  VDMovieDesc m;
  // A negative duration is stored as 0 ms.
  m.duration = -3.0;
  VDVideoInfo info;
  info.codecs[2].width = 77;  // entries 2 and 3 stay as the caller had them
  m.getVideoInfo(info);
  EXPECT_EQ(info.duration, 0);
  // The count is 2 even when the audio description is empty.
  EXPECT_EQ(info.nCodecs, 2);
  EXPECT_STREQ(info.codecs[1].codecType, "Audio");
  EXPECT_EQ(info.codecs[1].channels, 0);
  EXPECT_EQ(info.codecs[1].bit_rate, 0);
  EXPECT_EQ(info.codecs[2].width, 77);
  m.duration = 5.0e6;  // 5,000,000 s: above the 32-bit millisecond range
  m.getVideoInfo(info);
  // 5,000,000 s is 5e9 ms, which is stored as 0xFFFFFFFF.
  EXPECT_EQ(static_cast<uint32_t>(info.duration), 4294967295u);
  VDMovieDesc back(info);
  // The clamped value reads back as 4294967.295 s.
  EXPECT_DOUBLE_EQ(back.duration, 4294967.295);
  m.duration = 3.0e6;  // above 2^31 ms, below 2^32
  m.getVideoInfo(info);
  // Read as unsigned, 3e9 ms survives even though it is above 2^31.
  EXPECT_EQ(static_cast<uint32_t>(info.duration), 3000000000u);
}

TEST(VDVideoInfo, AudioCodecFromNameAndLongTexts) {
  struct Case {
    const char* name;
    int id;
  };
  // The comparison ignores case for AC3 and MS, and both "ADPCM" and "ms" give 6; an unknown or
  // empty name gives 7.
  const Case cases[] = {{"AC3", 2}, {"ac3", 2}, {"sowt", 3}, {"lpcm", 4}, {"TWOS", 5},
                        {"ADPCM", 6}, {"ms", 6}, {"MS", 6}, {"mp3", 7}, {"", 7}};
  for (const Case& c : cases) {
    VDCodecInfo info;
    std::strcpy(info.codecName, c.name);
    std::strcpy(info.codecType, "Audio");
    VDAudioDesc d(info);
    EXPECT_EQ(d.codecId, c.id) << c.name;
  }
  // Texts of up to 254 characters are cut to the 50-byte fields; a source
  // without its terminator is read no further than its 255 bytes.
  VDCodecInfo info;
  // Fills both source fields with no terminator.
  std::memset(info.codecName, 'x', sizeof info.codecName);
  std::memset(info.codecType, 'y', sizeof info.codecType);
  VDAudioDesc a(info);
  // Forty-nine characters plus the terminator fill the 50-byte field.
  EXPECT_EQ(std::strlen(a.codecName), 49u);
  EXPECT_EQ(std::strlen(a.typeText), 49u);
  VDVideoDesc v(info);
  EXPECT_EQ(std::strlen(v.codecName), 49u);
  // A video description sets its own type text "Video", whatever the source says.
  EXPECT_STREQ(v.typeText, "Video");

  // bitsPerSample from the record's rate; none for a zero rate.
  VDCodecInfo pcm;
  pcm.channels = 2;
  pcm.sample_rate = 44100;
  pcm.bit_rate = 2 * 44100 * 24;
  // bitsPerSample is bit_rate / (channels × sample_rate): 2 116 800 / 88 200 = 24.
  EXPECT_EQ(VDAudioDesc(pcm).bitsPerSample, 24);
  pcm.sample_rate = 0;
  // A zero sample rate gives 0 instead of dividing by it.
  EXPECT_EQ(VDAudioDesc(pcm).bitsPerSample, 0);
}

TEST(VDVideoInfo, DescriptionsCopyEveryField) {
  VDMovieDesc m = sampleMovie();
  m.audio.blockAlign = 2048;
  VDVideoDesc v(m.video);
  VDAudioDesc a(m.audio);
  VDVideoInfo x, y;
  VDMovieDesc copy;
  copy.video = v;
  copy.audio = a;
  copy.getVideoInfo(x);
  m.getVideoInfo(y);
  // Descriptions built by copying give the same codec entries as the originals.
  EXPECT_EQ(std::memcmp(x.codecs, y.codecs, sizeof x.codecs), 0);
  // blockAlign survives the copy even though the record comparison above does not cover it.
  EXPECT_EQ(a.blockAlign, 2048);
  EXPECT_EQ(a.bitRate, 256000);
  EXPECT_EQ(v.codecId, 1);
  // The base copy carries only the base fields.
  VDVideoDesc plain;
  // The base-class copyTo copies only the base fields: the name arrives, width stays 0.
  static_cast<VDCodecDesc&>(m.video).copyTo(static_cast<VDCodecDesc&>(plain));
  EXPECT_STREQ(plain.codecName, "H.264");
  EXPECT_EQ(plain.width, 0);
}

TEST(VDVideoInfo, AttributeNames) {
  EXPECT_STREQ(videoFormatName(4), "1080i");
  EXPECT_STREQ(videoFormatName(6), "1080p");
  // Values without a name give "unknown".
  EXPECT_STREQ(videoFormatName(0), "unknown");
  EXPECT_STREQ(frameRateName(1), "23.976..");
  EXPECT_STREQ(frameRateName(7), "59.94");
  EXPECT_STREQ(frameRateName(8), "unknown");
  EXPECT_STREQ(aspectRatioName(3), "16:9");
  EXPECT_STREQ(aspectRatioName(1), "unknown");
  EXPECT_STREQ(audioPresentationTypeName(3), "stereo channel");
  EXPECT_STREQ(samplingFrequencyName(5), "192 kHz");
  EXPECT_STREQ(samplingFrequencyName(2), "unknown");
}
