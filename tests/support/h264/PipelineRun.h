#pragma once
// A run of the three-thread stream decoder over a clip of tests/media, and the checks shared by
// the pipeline tests: frames equal ffmpeg's, refusals end the run with the cause in the log.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "support/h264/RefusedClips.h"
#include "support/h264/StreamDecodeDriver.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogging.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDPicture.h"

namespace pipelinetest {

// Keeps every line; the stages log from their own threads.
class RecordingLogger : public VDLogger {
 public:
  void log(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text);
  }
  bool holds(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& l : lines)
      if (l == text) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Lines go to the recording logger only, not to standard output as well.
class SilentLogger : public VDLogger {
 public:
  void log(const char*) override {}
};

class PipelineRun {
 public:
  explicit PipelineRun(const std::string& clip, int frameLimit = -1) : PipelineRun(File{testmedia::path(clip)}, frameLimit) {}
  // A stream file outside tests/media.
  struct File {
    std::string path;
  };
  explicit PipelineRun(const File& file, int frameLimit = -1)
      : stream(file.path.c_str(), false), decoder(std::make_unique<VDDecoderH264>(&logger)) {
    previous = g_globalLogger.exchange(&silent);
    stream.open();
    decoder->frameLimit = frameLimit;
    decoder->init(&stream, nullptr);
  }
  ~PipelineRun() {
    decoder.reset();
    g_globalLogger = previous;
  }

  struct Result {
    std::vector<std::string> md5s;
    std::string error;
  };
  // Takes frames until the end (or max frames); md5 of each visible area.
  Result take(size_t max = size_t(-1)) {
    Result r;
    try {
      while (r.md5s.size() < max) {
        VDPicture* frame = decoder->getNextFrame();
        if (!frame) break;
        frame->copyVisible(visible);
        r.md5s.push_back(visible.empty() ? "missing" : testmedia::md5Hex(visible.data(), visible.size()));
      }
    } catch (const VDException& e) {
      r.error = e.getText();
    }
    return r;
  }

  RecordingLogger logger;
  SilentLogger silent;
  VDLogger* previous = nullptr;
  VDFileStream stream;
  std::unique_ptr<VDDecoderH264> decoder;
  std::vector<unsigned char> visible;
};

inline std::string base(const std::string& clip) { return clip.substr(0, clip.size() - 4); }

inline std::vector<std::string> oracle(const std::string& clip) {
  return streamtest::readFrameMd5(testmedia::path(base(clip) + ".framemd5"));
}

inline void expectExact(const std::string& clip) {
  const std::vector<std::string> expected = oracle(clip);
  ASSERT_FALSE(expected.empty()) << clip;
  PipelineRun run(clip);
  const PipelineRun::Result r = run.take();
  EXPECT_EQ(r.error, "") << clip;
  ASSERT_EQ(r.md5s.size(), expected.size()) << clip;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.md5s[i], expected[i]) << clip << ": first differing output frame " << i;
    if (r.md5s[i] != expected[i]) break;
  }
}

inline void expectRefused(const Refusal& c) {
  PipelineRun run(c.clip);
  const PipelineRun::Result r = run.take();
  EXPECT_EQ(r.error, "Exception thrown in decoder") << c.clip;
  EXPECT_TRUE(run.logger.holds(c.text)) << c.clip;
  const std::vector<std::string> expected = oracle(c.clip);
  for (size_t i = 0; i < r.md5s.size() && i < expected.size(); ++i)
    EXPECT_EQ(r.md5s[i], expected[i]) << c.clip << " frame " << i;
  // Ended means ended: asking again neither hangs nor hands anything out.
  EXPECT_THROW(run.decoder->getNextFrame(), VDException);
}

}  // namespace pipelinetest
