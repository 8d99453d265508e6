// Transport-stream reading speed beside ffprobe and ffmpeg on the same file.
//
// Makes a 1080i clip with AC-3 in its own temporary folder, loops it (stream
// copy) into a long .m2ts of a few hundred MB, then times in one run:
//   our stream information (first pass, tail PCR search, movie description)
//     against `ffprobe -show_streams`;
//   our demultiplexing of both streams, threaded and single-threaded, against
//     `ffmpeg -c copy -f null`.
// Prints MB/s and the ratios (above 1 means faster than the reference).
//   bench_ts [megabytes]   (default 300)

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/EmptyProcessor.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDMovieDesc.h"

namespace {

using bench::Clock;
using bench::secondsSince;

double timeRun(const std::vector<std::string>& args) { return bench::timeRun("bench_ts", args); }

double timeStreamInfo(const std::string& file) {
  const auto start = Clock::now();
  VDFileStream in(file.c_str(), false);
  in.open();
  VDMultiStreamMTS demux(&in, nullptr);
  demux.initialise();
  VDMovieDesc desc;
  desc.video.aspectRatioIdc = 1;
  demux.getMovieDesc(desc);
  in.close();
  return secondsSince(start);
}

double timeDemux(const std::string& file, bool singleThreaded) {
  const auto start = Clock::now();
  VDFileStream in(file.c_str(), false);
  in.open();
  VDMultiStreamMTS demux(&in, nullptr);
  demux.initialise();
  std::vector<EmptyProcessor*> processors;
  for (int i = 0; i < demux.getStreamCount(); i++) {
    processors.push_back(new EmptyProcessor());
    demux.setProcessor(i, processors.back());
  }
  demux.process(singleThreaded);
  for (EmptyProcessor* p : processors) delete p;
  in.close();
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const double targetMB = argc > 1 ? std::atof(argv[1]) : 300.0;
  namespace fs = std::filesystem;
  const std::string dir = bench::makeTempFolder("bench-ts");
  if (dir.empty()) return 1;
  const std::string clip = dir + "/clip.m2ts";
  const std::string big = dir + "/long.m2ts";

  std::printf("bench_ts: making the clip in %s\n", dir.c_str());
  timeRun({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10",
           "-f", "lavfi", "-i", "sine=f=440:r=48000:duration=10", "-c:v", "libx264", "-preset",
           "ultrafast", "-b:v", "20M", "-x264-params", "interlaced=1:tff=1", "-c:a", "ac3", "-b:a",
           "256k", "-f", "mpegts", "-mpegts_m2ts_mode", "1", clip});
  const double clipMB = static_cast<double>(fs::file_size(clip)) / 1e6;
  const int loops = std::max(1, static_cast<int>(targetMB / clipMB));
  timeRun({"ffmpeg", "-nostdin", "-y", "-stream_loop", std::to_string(loops - 1), "-i", clip, "-c",
           "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1", big});
  const double mb = static_cast<double>(fs::file_size(big)) / 1e6;
  std::printf("bench_ts: %.1f MB file\n", mb);

  try {
    // Warm the page cache so both sides read from memory.
    timeRun({"ffmpeg", "-nostdin", "-i", big, "-c", "copy", "-f", "null", "-"});
    const double probe = timeRun({"ffprobe", "-v", "error", "-show_streams", big});
    const double info = timeStreamInfo(big);
    const double copy = timeRun({"ffmpeg", "-nostdin", "-i", big, "-map", "0", "-c", "copy", "-f", "null", "-"});
    const double threaded = timeDemux(big, false);
    const double single = timeDemux(big, true);

    std::printf("%-34s %9s %10s %8s\n", "", "seconds", "MB/s", "ratio");
    std::printf("%-34s %9.3f %10s %8s\n", "ffprobe -show_streams", probe, "", "");
    std::printf("%-34s %9.3f %10s %8.2f\n", "stream information (ours)", info, "", probe / info);
    std::printf("%-34s %9.3f %10.1f %8s\n", "ffmpeg -c copy -f null", copy, mb / copy, "");
    std::printf("%-34s %9.3f %10.1f %8.2f\n", "demultiplex, threaded (ours)", threaded, mb / threaded,
                copy / threaded);
    std::printf("%-34s %9.3f %10.1f %8.2f\n", "demultiplex, single thread (ours)", single, mb / single,
                copy / single);
  } catch (const VDException& e) {
    std::fprintf(stderr, "bench_ts: %s\n", e.getText());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
