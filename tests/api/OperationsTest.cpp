// Analyse, extract and import through the reader, against ffmpeg's copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/TestMedia.h"
#include "videotools/api/DataImportThread.h"
#include "videotools/api/VideoReader.h"
#include "videotools/api/VideoReaderException.h"
#include "videotools/containers/QTIPacket.h"
#include "videotools/containers/QTIPacketQueue.h"
#include "videotools/core/VDLogger.h"

namespace {

namespace fs = std::filesystem;

// The mutex keeps log calls made from different threads from interleaving inside lines.
class CollectingLogger : public VDLogger {
 public:
  void log(const char* text) override {
    std::lock_guard<std::mutex> hold(lock);
    // A newline follows each entry, so a test can search the whole log for one message.
    lines += std::string(text) + "\n";
  }
  std::mutex lock;
  std::string lines;
};

using testmedia::elementaryMd5s;

// Hashes the whole file, for comparison with the reference digests that elementaryMd5s reads from
// the clip's table.
std::string md5Of(const std::string& path) {
  const std::vector<uint8_t> b = testmedia::readFile(path);
  return testmedia::md5Hex(b.data(), b.size());
}

}  // namespace

TEST(OperationsThreaded, ExtractCopiesTheStreams) {
  const std::string dir = testmedia::tempDir("extract");
  {
    // Transport stream: H.264 and AC-3 are copied byte for byte.
    auto want = elementaryMd5s("ts/m2ts_320x240_short_ac3.es.tsv");
    CollectingLogger log;
    VideoReader reader(testmedia::path("ts/m2ts_320x240_short_ac3.m2ts").c_str(), false, &log);
    // The video path comes first, then the audio path; each output is compared with its stream's
    // reference digest.
    reader.extract((dir + "/v.264").c_str(), (dir + "/a.ac3").c_str());
    EXPECT_EQ(md5Of(dir + "/v.264"), want["video_h264_annexb"]);
    EXPECT_EQ(md5Of(dir + "/a.ac3"), want["audio_ac3"]);
    EXPECT_NE(log.lines.find("Extraction Complete"), std::string::npos);
    EXPECT_NE(log.lines.find("Audio File: " + dir + "/a.ac3"), std::string::npos);
  }
  {
    // No audio: the audio file is not created.
    VideoReader reader(testmedia::path("ts/m2ts_640x360_noaudio.m2ts").c_str(), false, nullptr);
    // For a clip without audio, the audio name is passed but no file is created for it.
    reader.extract((dir + "/n.264").c_str(), (dir + "/n.ac3").c_str());
    EXPECT_EQ(md5Of(dir + "/n.264"), elementaryMd5s("ts/m2ts_640x360_noaudio.es.tsv")["video_h264_annexb"]);
    EXPECT_FALSE(fs::exists(dir + "/n.ac3"));
  }
  {
    // QuickTime SOWT samples to a name that is neither .wav nor .lpcm: the raw samples.
    VideoReader reader(testmedia::path("movies/mov_640x360_ipb_pcm_s16le.mov").c_str(), false, nullptr);
    // A name ending neither in .wav nor in .lpcm gets the raw samples, which equal the reference
    // audio packets.
    reader.extract((dir + "/q.264").c_str(), (dir + "/q.raw").c_str());
    EXPECT_EQ(md5Of(dir + "/q.raw"), elementaryMd5s("movies/mov_640x360_ipb_pcm_s16le.es.tsv")["audio_packets"]);
    // The video output has no reference digest here, so only a lower bound on its size is checked.
    EXPECT_GT(fs::file_size(dir + "/q.264"), 20000u);
  }
  {
    // A failure leaves as a reader error.
    VideoReader reader(testmedia::path("ts/m2ts_640x360_noaudio.m2ts").c_str(), false, nullptr);
    // An output folder that does not exist makes extract fail, and the failure reaches the caller
    // as a VideoReaderException.
    EXPECT_THROW(reader.extract("/nonexistent-folder/v.264", "/nonexistent-folder/a.ac3"), VideoReaderException);
  }
  fs::remove_all(dir);
}

TEST(Operations, AnalyseLogsTheContainerAndTheVideoStream) {
  for (const char* clip : {"ts/avchd/avchd-1080p25-lpcm-2ch.m2ts", "movies/mp4_320x240_noaudio.mp4"}) {
    CollectingLogger log;
    VideoReader reader(testmedia::path(clip).c_str(), false, &log);
    reader.analyse();
    EXPECT_NE(log.lines.find("IDR"), std::string::npos) << clip;
  }
  // A transport stream without the camcorder tables is refused by its analyser.
  VideoReader plain(testmedia::path("ts/m2ts_320x240_short_ac3.m2ts").c_str(), false, nullptr);
  EXPECT_THROW(plain.analyse(), VideoReaderException);
  // Constructing a reader for a missing file does not throw; the failure appears only when analyse
  // runs.
  VideoReader missing("/nonexistent/clip.mov", false, nullptr);
  EXPECT_THROW(missing.analyse(), VideoReaderException);
}

// The consumer sees "pasp", "colr", the access units, then a closed, empty queue.
TEST(OperationsThreaded, ImportFeedsTheQueue) {
  for (const char* clip : {"movies/mov_320x240_pcm_s16be_twos.mov", "ts/m2ts_320x240_short_ac3.m2ts"}) {
    SCOPED_TRACE(clip);
    VideoReader reader(testmedia::path(clip).c_str(), false, nullptr);
    QTIPacketQueue queue;
    // startImport returns 0 once the import has started; the loop below then consumes the queue.
    ASSERT_EQ(startImport(&reader, 7, &queue), 0);
    std::vector<std::unique_ptr<QTIPacket>> packets;
    while (QTIPacket* p = queue.pop()) packets.emplace_back(p);
    ASSERT_GE(packets.size(), 3u);
    EXPECT_STREQ(packets[0]->fourcc, "pasp");
    EXPECT_EQ(packets[0]->type, QTIPacket::kHeaderBox);
    ASSERT_EQ(packets[0]->size, 8);
    EXPECT_EQ(std::vector<uint8_t>(packets[0]->data, packets[0]->data + 8),
              (std::vector<uint8_t>{0, 0, 0, 4, 0, 0, 0, 3}));
    EXPECT_STREQ(packets[1]->fourcc, "colr");
    ASSERT_EQ(packets[1]->size, 10);
    EXPECT_EQ(std::vector<uint8_t>(packets[1]->data, packets[1]->data + 10),
              (std::vector<uint8_t>{'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1}));
    int units = 0;
    for (const auto& p : packets) units += p->type == QTIPacket::kAccessUnit;
    // clip[0] tells the QuickTime clip (15 access units) from the transport stream (10).
    EXPECT_EQ(units, clip[0] == 'm' ? 15 : 10);
    EXPECT_TRUE(queue.isClosed());
  }
  // A file that cannot be read still closes the queue.
  VideoReader missing("/nonexistent/clip.mov", false, nullptr);
  QTIPacketQueue queue;
  // Even when import throws, the queue is closed, so a consumer waiting on pop gets null instead
  // of blocking.
  EXPECT_THROW(missing.import(0, &queue), VideoReaderException);
  EXPECT_TRUE(queue.isClosed());
  EXPECT_EQ(queue.pop(), nullptr);
}
