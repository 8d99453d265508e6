// The conversion job's streams from pipe to writer: intermediate files written in the same
// pass whatever order the extraction fills the pipes in, and the extraction's failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "support/ThrownText.h"
#include "videotools/api/IntermediateStream.h"
#include "videotools/core/Thread.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDPipeFile.h"
#include "videotools/core/VDPipeIn.h"
#include "videotools/core/VDPipeOut.h"

namespace {

using Bytes = std::vector<unsigned char>;

class Producer : public Thread {
 public:
  explicit Producer(std::function<void()> work) : work(std::move(work)) {}
  ~Producer() override { wait(); }
  void execute() override { work(); }

 private:
  std::function<void()> work;
};

Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>((i * 7 + seed) ^ (i >> 11));
  return b;
}

void put(VDPipeFile& pipe, const Bytes& bytes) {
  pipe.getPipeOut()->open();
  for (size_t at = 0; at < bytes.size(); at += 100000)
    pipe.getPipeOut()->writeBytes(static_cast<int>(std::min<size_t>(100000, bytes.size() - at)), bytes.data() + at);
}

Bytes take(IntermediateStream& in, size_t most) {
  Bytes out(most);
  out.resize(static_cast<size_t>(in.readBytes(static_cast<int>(most), out.data())));
  return out;
}

// Both pipes with their reader ends open, and the two streams over them.
struct Job {
  explicit Job(const std::string& folder, Producer& producer)
      : video((folder + "/v.mpv").c_str(), false),
        audio((folder + "/a.mpa").c_str(), false),
        videoIn(&video, (folder + "/v.mpv").c_str(), &producer),
        audioIn(&audio, (folder + "/a.mpa").c_str(), &producer) {
    video.getPipeIn()->open();
    audio.getPipeIn()->open();
    videoIn.setPartner(&audioIn);
    audioIn.setPartner(&videoIn);
    videoIn.createFile();
    audioIn.createFile();
    videoIn.open();
    audioIn.open();
  }
  ~Job() {
    // As the job does: a producer stuck on a pipe nobody reads goes on.
    video.setReaderOpen(false);
    audio.setReaderOpen(false);
  }
  VDPipeFile video, audio;
  IntermediateStream videoIn, audioIn;
};

}  // namespace

// The extraction fills one pipe past its size before the other gets a byte: the reader
// of the other keeps the first flowing into its file, and the first's reader takes those
// bytes back from the file. What was read and what the files hold are the streams, also
// when the reader stops early and the rest is copied at the end.
TEST(IntermediateStreamThreaded, StreamsAndFilesWholeWhateverTheOrderOfThePipes) {
  const std::string folder = testmedia::tempDir("intermediate");
  const Bytes videoBytes = pattern(3 * VDPipeFile::kStoreSize / 2, 1), audioBytes = pattern(300000, 2);
  for (bool readAll : {true, false}) {
    SCOPED_TRACE(readAll ? "read to the end" : "reader stops early");
    VDPipeFile* pipes[2] = {};
    Producer producer([&] {
      put(*pipes[0], videoBytes);
      put(*pipes[1], audioBytes);
      pipes[0]->getPipeOut()->close();
      pipes[1]->getPipeOut()->close();
    });
    Job job(folder, producer);
    pipes[0] = &job.video;
    pipes[1] = &job.audio;
    producer.start();
    const auto start = std::chrono::steady_clock::now();
    Bytes audioRead = take(job.audioIn, readAll ? audioBytes.size() + 1 : 1000);
    Bytes videoRead = take(job.videoIn, readAll ? videoBytes.size() + 1 : 5000);
    job.videoIn.finishWith(job.audioIn);
    job.videoIn.closeFile();
    job.audioIn.closeFile();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(audioRead, Bytes(audioBytes.begin(), audioBytes.begin() + long(audioRead.size())));
    EXPECT_EQ(videoRead, Bytes(videoBytes.begin(), videoBytes.begin() + long(videoRead.size())));
    if (readAll) {
      EXPECT_EQ(audioRead.size(), audioBytes.size());
      EXPECT_EQ(videoRead.size(), videoBytes.size());
      EXPECT_TRUE(job.audioIn.isEOS());
      EXPECT_TRUE(job.videoIn.isEOS());
    }
    EXPECT_TRUE(testmedia::readFile(folder + "/v.mpv") == videoBytes);
    EXPECT_TRUE(testmedia::readFile(folder + "/a.mpa") == audioBytes);
    producer.wait();
  }
  std::filesystem::remove_all(folder);
}

// An extraction that fails without closing its pipes ends a waiting read with its text;
// one that ends without closing them (a processor stopped by an abort) ends the streams.
TEST(IntermediateStreamThreaded, ExtractionThatFailsOrEndsWithoutClosing) {
  const std::string folder = testmedia::tempDir("intermediate-fail");
  {
    Producer producer([] { throw VDException("Create Analyser::Unknown File Format"); });
    Job job(folder, producer);
    producer.start();
    EXPECT_EQ(testsupport::thrownText([&] { take(job.videoIn, 10); }), "Create Analyser::Unknown File Format");
    producer.wait();
  }
  {
    const Bytes some = pattern(5000, 3);
    VDPipeFile* video = nullptr;
    Producer producer([&] { put(*video, some); });
    Job job(folder, producer);
    video = &job.video;
    producer.start();
    EXPECT_EQ(take(job.videoIn, 10000), some);
    EXPECT_TRUE(job.videoIn.isEOS());
    EXPECT_EQ(take(job.audioIn, 10).size(), 0u);
    job.videoIn.finishWith(job.audioIn);
    job.videoIn.closeFile();
    EXPECT_TRUE(testmedia::readFile(folder + "/v.mpv") == some);
  }
  std::filesystem::remove_all(folder);
}
