// Conversion of a 60-second 1080i clip with AC-3 to M2TS beside ffmpeg's
// stream copy into M2TS, in the same run.
//
// Makes a 10-second 1080i AVCHD-like clip with AC-3 in its own temporary
// folder and loops it (stream copy) to 60 seconds, then times, best of three:
//   our conversion job (extraction to the intermediate files, multiplexing);
//   `ffmpeg -i clip -c copy -f mpegts -mpegts_m2ts_mode 1 out.m2ts`.
// Prints the seconds and the ratio (above 1 means faster than ffmpeg).
//   bench_convert [seconds]   (default 60)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

double timeConversion(const std::string& clip, const std::string& out) {
  const auto start = Clock::now();
  VideoConverter(clip.c_str(), out.c_str(), nullptr).convert();
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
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
    double ffmpeg = 1e9, ours = 1e9;
    for (int i = 0; i < 3; ++i) {
      ffmpeg = std::min(ffmpeg, timeRun({"ffmpeg", "-nostdin", "-y", "-i", clip, "-c", "copy", "-f", "mpegts",
                                          "-mpegts_m2ts_mode", "1", dir + "/ffmpeg.m2ts"}));
      ours = std::min(ours, timeConversion(clip, dir + "/ours.m2ts"));
    }
    std::printf("%-52s %9s %10s %8s\n", "", "seconds", "MB/s", "ratio");
    std::printf("%-52s %9.3f %10.1f %8s\n", "ffmpeg -c copy -f mpegts -mpegts_m2ts_mode 1", ffmpeg, mb / ffmpeg, "");
    std::printf("%-52s %9.3f %10.1f %8.2f\n", "conversion job to M2TS (ours)", ours, mb / ours, ffmpeg / ours);
  } catch (const VDException& e) {
    std::fprintf(stderr, "bench_convert: %s\n", e.getText());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
