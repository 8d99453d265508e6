// Transport-stream reading speed beside ffprobe and ffmpeg on the same file.
//
// Makes a 1080i clip with AC-3 in its own temporary folder, loops it (stream
// copy) into a long .m2ts of a few hundred MB, then times in one run:
//   our stream information (first pass, tail PCR search, movie description)
//     against `ffprobe -show_streams`;
//   our demultiplexing of both streams, threaded and single-threaded, against
//     `ffmpeg -c copy -f null`.
// Prints MB/s and the ratios (above 1 means faster than the reference); with
// several rounds the three demultiplexing runs alternate and each figure is
// the median, processor time (user + system) beside the wall time.
//   bench_ts [megabytes] [--rounds N] [--file clip.m2ts]
// (default 300 MB, 1 round; --file times an existing transport stream)

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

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

struct Timing {
  double wall = 0;
  double cpu = 0;
};

double rusageSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A reference tool's wall and processor time (its children's usage grows by it).
Timing timeTool(const std::vector<std::string>& args) {
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  Timing t;
  t.wall = timeRun(args);
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  t.cpu = rusageSeconds(after) - rusageSeconds(before);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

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

Timing timeDemux(const std::string& file, bool singleThreaded) {
  const double cpuStart = processSeconds();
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
  return Timing{secondsSince(start), processSeconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
  double targetMB = 300.0;
  int rounds = 1;
  std::string given;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--file" && i + 1 < argc) {
      given = argv[++i];
    } else {
      targetMB = std::atof(argv[i]);
    }
  }
  namespace fs = std::filesystem;
  const std::string dir = bench::makeTempFolder("bench-ts");
  if (dir.empty()) return 1;
  const std::string clip = dir + "/clip.m2ts";
  std::string big = dir + "/long.m2ts";

  if (!given.empty()) {
    big = given;
  } else {
    std::printf("bench_ts: making the clip in %s\n", dir.c_str());
    timeRun({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10",
             "-f", "lavfi", "-i", "sine=f=440:r=48000:duration=10", "-c:v", "libx264", "-preset",
             "ultrafast", "-b:v", "20M", "-x264-params", "interlaced=1:tff=1", "-c:a", "ac3", "-b:a",
             "256k", "-f", "mpegts", "-mpegts_m2ts_mode", "1", clip});
    const double clipMB = static_cast<double>(fs::file_size(clip)) / 1e6;
    const int loops = std::max(1, static_cast<int>(targetMB / clipMB));
    timeRun({"ffmpeg", "-nostdin", "-y", "-stream_loop", std::to_string(loops - 1), "-i", clip, "-c",
             "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1", big});
  }
  const double mb = static_cast<double>(fs::file_size(big)) / 1e6;
  std::printf("bench_ts: %.1f MB file, %d round%s\n", mb, rounds, rounds == 1 ? "" : "s");

  try {
    // Warm the page cache so both sides read from memory.
    timeRun({"ffmpeg", "-nostdin", "-i", big, "-c", "copy", "-f", "null", "-"});
    const double probe = timeRun({"ffprobe", "-v", "error", "-show_streams", big});
    const double info = timeStreamInfo(big);
    std::vector<double> copyWall, copyCpu, threadedWall, threadedCpu, singleWall, singleCpu;
    for (int r = 0; r < rounds; r++) {
      const Timing copy =
          timeTool({"ffmpeg", "-nostdin", "-i", big, "-map", "0", "-c", "copy", "-f", "null", "-"});
      const Timing threaded = timeDemux(big, false);
      const Timing single = timeDemux(big, true);
      copyWall.push_back(copy.wall);
      copyCpu.push_back(copy.cpu);
      threadedWall.push_back(threaded.wall);
      threadedCpu.push_back(threaded.cpu);
      singleWall.push_back(single.wall);
      singleCpu.push_back(single.cpu);
    }
    const double copy = median(copyWall);
    const double threaded = median(threadedWall);
    const double single = median(singleWall);

    std::printf("%-34s %9s %10s %8s %9s\n", "", "seconds", "MB/s", "ratio", "cpu s");
    std::printf("%-34s %9.3f %10s %8s\n", "ffprobe -show_streams", probe, "", "");
    std::printf("%-34s %9.3f %10s %8.2f\n", "stream information (ours)", info, "", probe / info);
    std::printf("%-34s %9.3f %10.1f %8s %9.3f\n", "ffmpeg -c copy -f null", copy, mb / copy, "",
                median(copyCpu));
    std::printf("%-34s %9.3f %10.1f %8.2f %9.3f\n", "demultiplex, threaded (ours)", threaded, mb / threaded,
                copy / threaded, median(threadedCpu));
    std::printf("%-34s %9.3f %10.1f %8.2f %9.3f\n", "demultiplex, single thread (ours)", single, mb / single,
                copy / single, median(singleCpu));
  } catch (const VDException& e) {
    std::fprintf(stderr, "bench_ts: %s\n", e.getText());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
