#pragma once
// Runs of the two decoding jobs (the reference decoder's and the toolkit decoder's) over a clip in
// memory, with a logger that keeps every line and can ask for an abort.
#include <cstdio>
#include <string>
#include <vector>

#include "support/TestMedia.h"
#include "support/h264/H264TestUtil.h"
#include "videotools/core/VDLogger.h"
#include "videotools/h264/VDMyDecoderH264.h"
#include "videotools/h264/refdecoder/VDRawDecoderH264.h"

namespace jobtest {

// Keeps every line; can ask for an abort once a number of progress reports came in.
class LineLogger : public VDLogger {
 public:
  void log(const char* text) override { lines.emplace_back(text); }
  void setPercentage(unsigned long long position, unsigned long long total) override {
    progress();
    VDLogger::setPercentage(position, total);
  }
  void setPercentage(double value) override {
    progress();
    VDLogger::setPercentage(value);
  }
  void progress() {
    ++progressReports;
    if (abortAfter > 0 && progressReports >= abortAfter) setUserAbort(true);
  }
  bool has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
  }
  std::string all() const {
    std::string s;
    for (const std::string& l : lines) s += l + "|";
    return s;
  }
  std::vector<std::string> lines;
  int progressReports = 0;
  int abortAfter = 0;
};

struct JobRun {
  bool ok = false;
  std::vector<uint8_t> yuv;
  LineLogger log;
  int opens = 0, closes = 0;
};

template <class Job>
void runJob(const std::vector<uint8_t>& clip, JobRun& run, int frameLimit, int abortAfter) {
  h264test::MemoryByteStream in(clip);
  h264test::MemoryByteStreamOut out;
  run.log.abortAfter = abortAfter;
  Job job(&in, &out, &run.log);
  job.frameLimit = frameLimit;
  run.ok = job.decode();
  run.yuv = std::move(out.bytes);
  run.opens = out.opens;
  run.closes = out.closes;
}

inline void runReference(const std::vector<uint8_t>& clip, JobRun& run, int frameLimit = -1, int abortAfter = 0) {
  runJob<VDRawDecoderH264>(clip, run, frameLimit, abortAfter);
}

inline void runMine(const std::vector<uint8_t>& clip, JobRun& run, int frameLimit = -1, int abortAfter = 0) {
  runJob<VDMyDecoderH264>(clip, run, frameLimit, abortAfter);
}

inline std::string clipPath(const std::string& base) { return testmedia::path(base + ".264"); }

// MD5 of ffmpeg's whole decoded output of a clip, as recorded beside it.
inline std::string recordedMd5(const std::string& base) {
  return testmedia::readText(testmedia::path(base + ".md5")).substr(0, 32);
}

// Bytes of one yuv420p frame of a clip, from its recorded .framemd5; 0 when unknown.
inline size_t frameSizeOf(const std::string& base) {
  const std::string text = testmedia::readText(testmedia::path(base + ".framemd5"));
  const size_t at = text.find("#dimensions 0: ");
  int w = 0, h = 0;
  if (at == std::string::npos || std::sscanf(text.c_str() + at, "#dimensions 0: %dx%d", &w, &h) != 2) return 0;
  return size_t(w) * h * 3 / 2;
}

}  // namespace jobtest
