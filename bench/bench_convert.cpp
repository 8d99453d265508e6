// Conversion of a 60-second 1080i clip with AC-3 to M2TS beside ffmpeg's
// stream copy into M2TS, in the same run.
//
// Makes a 10-second 1080i AVCHD-like clip with AC-3 in its own temporary
// folder and loops it (stream copy) to 60 seconds, then times, in rounds
// that alternate which side goes first:
//   our conversion job (extraction to the intermediate files, multiplexing);
//   `ffmpeg -i clip -c copy -f mpegts -mpegts_m2ts_mode 1 out.m2ts`.
// Prints the median seconds and processor seconds of each, and the ratios of
// each round as min / median / max (above 1 means cheaper than ffmpeg).
//   bench_convert [seconds] [--rounds N]   (default 60 s, 5 rounds)

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "videotools/api/VideoConverter.h"
#include "videotools/core/VDException.h"

namespace {

using bench::Clock;
using bench::run;
using bench::secondsSince;

double timeRun(const std::vector<std::string>& args) { return bench::timeRun("bench_convert", args); }

struct Timing {
  double wall = 0;
  double processor = 0;
};

double processorSelf() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double processorChildren() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Timing timeConversion(const std::string& clip, const std::string& out) {
  const double cpu = processorSelf();
  const auto start = Clock::now();
  VideoConverter(clip.c_str(), out.c_str(), nullptr).convert();
  return Timing{secondsSince(start), processorSelf() - cpu};
}

Timing timeTool(const std::vector<std::string>& args) {
  const double cpu = processorChildren();
  const double wall = timeRun(args);
  return Timing{wall, processorChildren() - cpu};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printSpread(const char* what, const std::vector<double>& v) {
  std::printf("%-52s %.2f / %.2f / %.2f\n", what, *std::min_element(v.begin(), v.end()), median(v),
              *std::max_element(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else seconds = std::max(10, std::atoi(argv[i]));
  }
  namespace fs = std::filesystem;
  if (!run({"ffmpeg", "-version"})) {
    std::printf("bench_convert: ffmpeg not found, skipped\n");
    return 0;
  }
  const std::string dir = bench::makeTempFolder("bench-convert");
  if (dir.empty()) return 1;
  const std::string piece = dir + "/piece.m2ts";
  const std::string clip = dir + "/clip.mts";

  std::printf("bench_convert: making a %d s 1080i clip with AC-3 in %s\n", seconds, dir.c_str());
  timeRun({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10",
           "-f", "lavfi", "-i", "sine=f=440:r=48000:duration=10", "-ac", "2", "-c:v", "libx264", "-preset",
           "ultrafast", "-b:v", "17M", "-x264-params", "interlaced=1:tff=1", "-c:a", "ac3", "-b:a", "256k", "-f",
           "mpegts", "-mpegts_m2ts_mode", "1", piece});
  timeRun({"ffmpeg", "-nostdin", "-y", "-stream_loop", std::to_string(seconds / 10 - 1), "-i", piece, "-c",
           "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1", clip});
  const double mb = static_cast<double>(fs::file_size(clip)) / 1e6;
  std::printf("bench_convert: %.1f MB clip\n", mb);

  int status = 0;
  try {
    // Warm the page cache so both sides read from memory.
    timeRun({"ffmpeg", "-nostdin", "-i", clip, "-c", "copy", "-f", "null", "-"});
    std::vector<double> ffWall, ffCpu, ourWall, ourCpu, speed, processor;
    for (int r = 0; r < rounds; ++r) {
      Timing ff, own;
      auto runFfmpeg = [&] {
        ff = timeTool({"ffmpeg", "-nostdin", "-y", "-i", clip, "-c", "copy", "-f", "mpegts", "-mpegts_m2ts_mode",
                       "1", dir + "/ffmpeg.m2ts"});
      };
      auto runOurs = [&] { own = timeConversion(clip, dir + "/ours.m2ts"); };
      if (r % 2 == 0) {
        runFfmpeg();
        runOurs();
      } else {
        runOurs();
        runFfmpeg();
      }
      ffWall.push_back(ff.wall);
      ffCpu.push_back(ff.processor);
      ourWall.push_back(own.wall);
      ourCpu.push_back(own.processor);
      speed.push_back(ff.wall / own.wall);
      processor.push_back(ff.processor / own.processor);
    }
    std::printf("%-52s %9s %10s %9s\n", "", "seconds", "MB/s", "cpu s");
    std::printf("%-52s %9.3f %10.1f %9.3f\n", "ffmpeg -c copy -f mpegts -mpegts_m2ts_mode 1", median(ffWall),
                mb / median(ffWall), median(ffCpu));
    std::printf("%-52s %9.3f %10.1f %9.3f\n", "conversion job to M2TS (ours)", median(ourWall),
                mb / median(ourWall), median(ourCpu));
    std::printf("ratios of %d rounds, min / median / max (ffmpeg / ours):\n", rounds);
    printSpread("  speed (wall time)", speed);
    printSpread("  processor time", processor);
  } catch (const VDException& e) {
    std::fprintf(stderr, "bench_convert: %s\n", e.getText());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
