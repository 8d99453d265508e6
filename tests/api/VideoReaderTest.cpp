// The reader facade: refusals, the cached description, split-clip names and
// detection over copies of a clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "support/TestMedia.h"
#include "videotools/api/VideoReader.h"
#include "videotools/api/VideoReaderException.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDMovieDesc.h"

namespace {

namespace fs = std::filesystem;

std::string thrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const VideoReaderException& e) {
    return std::string("reader: ") + e.getText();
  } catch (const VDException& e) {
    return e.getText();
  }
  return "(nothing thrown)";
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Logs into a string the test can search.
class CollectingLogger : public VDLogger {
 public:
  void log(const char* text) override { lines += std::string(text) + "\n"; }
  std::string lines;
};

}  // namespace

TEST(VideoReader, RefusesNamesItCannotRead) {
  for (const char* name : {"clip.ts", "clip.avi", "clip", "/a.mts/clip", "clip.mts.bak"})
    EXPECT_EQ(thrownText([&] { VideoReader r(name, false, nullptr); }), "reader: Unknown File Type") << name;
  const std::string longName = "/" + std::string(600, 'a') + ".mts";
  EXPECT_EQ(thrownText([&] { VideoReader r(longName.c_str(), false, nullptr); }), "reader: File Name Too Long");
  // A file that is not there fails when it is read, as a reader error.
  VideoReader missing("/nonexistent/00001.MTS", false, nullptr);
  VDMovieDesc desc;
  EXPECT_NE(thrownText([&] { missing.readInfo(desc); }).rfind("reader: ", 0), std::string::npos);
}

TEST(VideoReaderThreaded, SecondReadInfoServesTheFirstResult) {
  const std::string dir = testmedia::tempDir("reader-cache");
  const std::string clip = dir + "/00001.MTS";
  writeBytes(clip, testmedia::readFile(testmedia::path("ts/avchd/avchd-1080p25-lpcm-2ch.m2ts")));
  CollectingLogger log;
  VideoReader reader(clip.c_str(), false, &log);
  VDMovieDesc first;
  reader.readInfo(first);
  EXPECT_EQ(first.video.width, 1920);
  fs::remove(clip);  // not read again
  VDMovieDesc second;
  reader.readInfo(second);
  EXPECT_EQ(second.video.width, 1920);
  EXPECT_EQ(second.fileSize, first.fileSize);
  EXPECT_STREQ(second.audio.codecName, first.audio.codecName);
  fs::remove_all(dir);
}

TEST(VideoReaderThreaded, ClipWithoutAudioHasAnEmptyAudioPart) {
  for (const char* clip : {"ts/m2ts_640x360_noaudio.m2ts", "movies/mp4_320x240_noaudio.mp4"}) {
    VideoReader reader(testmedia::path(clip).c_str(), false, nullptr);
    VDMovieDesc desc;
    reader.readInfo(desc);
    EXPECT_EQ(desc.audio.channels, 0) << clip;
    EXPECT_EQ(desc.audio.sampleRate, 0) << clip;
    EXPECT_EQ(desc.video.width, 640 / (clip[0] == 'm' ? 2 : 1)) << clip;
  }
}

TEST(VideoReader, NumberArithmeticOfNames) {
  const struct {
    const char* name;
    const char* next;      // "" when no next name may be formed
    const char* previous;  // "" likewise
  } cases[] = {
      {"/x/00001.MTS", "/x/00002.MTS", "/x/00000.MTS"},
      {"/x/00009.MTS", "/x/00010.MTS", "/x/00008.MTS"},
      {"/x/00199.MTS", "/x/00200.MTS", "/x/00198.MTS"},
      {"/x/00100.MTS", "/x/00101.MTS", "/x/00099.MTS"},
      {"/x/CLIP.MTS", "/x/CLIQ.MTS", "/x/CLIO.MTS"},
      {"/x/a.b/00001.m2ts", "/x/a.b/00002.m2ts", "/x/a.b/00000.m2ts"},
      {"/x/a1.99.MTS", "", "/x/a1.98.MTS"},  // "a1/00.MTS" would be a folder
      {"/x/a1-99.MTS", "/x/a1.00.MTS", "/x/a1-98.MTS"},
      // A carry or borrow through every digit would change the folder: refused.
      {"/x/99999.MTS", "", "/x/99998.MTS"},
      {"/x/00000.MTS", "/x/00001.MTS", ""},
      {"99.MTS", "", "98.MTS"},
      {"/x/.MTS", "", ""},
      {"/x.y/clip", "", ""},
      {"clip", "", ""},
  };
  for (const auto& c : cases) {
    char out[VideoReader::kOutNameSize];
    EXPECT_EQ(VideoReader::nextName(c.name, out, sizeof out), c.next[0] != '\0') << c.name;
    if (c.next[0]) {
      EXPECT_STREQ(out, c.next);
    }
    EXPECT_EQ(VideoReader::previousName(c.name, out, sizeof out), c.previous[0] != '\0') << c.name;
    if (c.previous[0]) {
      EXPECT_STREQ(out, c.previous);
    }
  }
}

TEST(VideoReader, CountedSequenceNamesWithoutLookingAtFiles) {
  VideoReader reader("/none/00008.MTS", 4, nullptr);
  ASSERT_EQ(reader.getNameCount(), 4);
  EXPECT_STREQ(reader.getName(0), "/none/00008.MTS");
  EXPECT_STREQ(reader.getName(1), "/none/00009.MTS");
  EXPECT_STREQ(reader.getName(2), "/none/00010.MTS");
  EXPECT_STREQ(reader.getName(3), "/none/00011.MTS");
  EXPECT_EQ(VideoReader("/none/00008.MTS", 500, nullptr).getNameCount(), VideoReader::kMaxNames);
  // The names stop where the next would leave the folder.
  EXPECT_EQ(VideoReader("/none/98.MTS", 5, nullptr).getNameCount(), 2);
}

// Split-clip detection over copies of one clip: the second file "continues"
// the first when the first holds no null packets and its last arrival time is
// not after the second's first.
TEST(VideoReaderThreaded, SplitClipDetection) {
  const std::string dir = testmedia::tempDir("reader-split");
  const std::vector<uint8_t> original = testmedia::readFile(testmedia::path("ts/m2ts_320x240_short_ac3.m2ts"));
  // ffmpeg pads with null packets; moved to an unused PID they are ignored alike.
  std::vector<uint8_t> clip = original;
  for (size_t at = 0; at + 192 <= clip.size(); at += 192)
    if ((clip[at + 5] & 0x1F) == 0x1F && clip[at + 6] == 0xFF) clip[at + 6] = 0xFE;
  // Arrival times of the second copy moved past those of the first.
  std::vector<uint8_t> later = clip;
  for (size_t at = 0; at + 192 <= later.size(); at += 192) {
    uint32_t t = (uint32_t(later[at]) << 24 | uint32_t(later[at + 1]) << 16 | uint32_t(later[at + 2]) << 8 |
                  later[at + 3]);
    const uint32_t top = t & 0xC0000000u;
    t = top | (((t & 0x3FFFFFFFu) + 270000000u) & 0x3FFFFFFFu);
    later[at] = uint8_t(t >> 24);
    later[at + 1] = uint8_t(t >> 16);
    later[at + 2] = uint8_t(t >> 8);
    later[at + 3] = uint8_t(t);
  }
  writeBytes(dir + "/00001.MTS", clip);
  writeBytes(dir + "/00002.MTS", later);
  writeBytes(dir + "/00003.MTS", clip);  // starts before 00002 ends: not a continuation

  const std::string first = dir + "/00001.MTS";
  {
    CollectingLogger log;
    VideoReader reader(first.c_str(), true, &log);
    ASSERT_EQ(reader.getNameCount(), 2);
    EXPECT_EQ(std::string(reader.getName(1)), dir + "/00002.MTS");
  }
  {
    // From the middle, the backward phase finds 00001.
    const std::string second = dir + "/00002.MTS";
    VideoReader reader(second.c_str(), true, nullptr);
    ASSERT_EQ(reader.getNameCount(), 2);
    EXPECT_EQ(std::string(reader.getName(0)), first);
    char previous[VideoReader::kOutNameSize];
    EXPECT_TRUE(reader.findPreviousInSequence(second.c_str(), previous));
    EXPECT_EQ(std::string(previous), first);
    EXPECT_FALSE(reader.findPreviousInSequence(first.c_str(), previous));
  }
  {
    // The last file: its next one does not exist, so the answer is yes with no name.
    CollectingLogger log;
    VideoReader reader(first.c_str(), false, &log);
    char next[VideoReader::kOutNameSize];
    const std::string third = dir + "/00003.MTS";
    fs::remove(dir + "/00004.MTS");
    EXPECT_TRUE(reader.checkSequenceAfter(third.c_str(), next));
    EXPECT_STREQ(next, "");
    EXPECT_NE(log.lines.find("Cannot find file " + dir + "/00004.MTS"), std::string::npos);
  }
  {
    // A file holding null packets and smaller than 1.75 GB ends its recording.
    writeBytes(dir + "/00001.MTS", original);
    CollectingLogger log;
    VideoReader reader(first.c_str(), true, &log);
    EXPECT_EQ(reader.getNameCount(), 1);
    EXPECT_NE(log.lines.find("Found NULL Packets, not in sequence"), std::string::npos);
  }
  {
    // Shorter than 50 packets: read from the start.
    std::vector<uint8_t> tiny(clip.begin(), clip.begin() + 30 * 192);
    writeBytes(dir + "/00001.MTS", tiny);
    VideoReader reader(first.c_str(), false, nullptr);
    char next[VideoReader::kOutNameSize];
    EXPECT_NO_THROW(reader.checkSequenceAfter(first.c_str(), next));
  }
  fs::remove_all(dir);
}
