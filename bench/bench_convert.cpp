// Conversion of 60-second 1080i (MBAFF) and 1080p clips with AC-3 to M2TS
// beside ffmpeg's stream copy into M2TS, in the same run.
//
// Makes a 10-second AVCHD-like clip of each kind with AC-3 in its own
// temporary folder and loops it (stream copy) to 60 seconds, then times, in
// rounds that alternate which side goes first and which clip comes first:
//   our conversion job (extraction, intermediate files, multiplexing);
//   `ffmpeg -i clip -c copy -f mpegts -mpegts_m2ts_mode 1 out.m2ts`.
// Prints the median seconds and processor seconds of each, and per clip the
// ratios of each round as min / median / max (above 1 means cheaper than
// ffmpeg).
//   bench_convert [seconds] [--rounds N]   (default 60 s, 5 rounds)
//   bench_convert --convert IN OUT         (one conversion, for profiling)

#include <unistd.h>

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
using bench::median;
using bench::printSpread;
using bench::processorChildren;
using bench::processorSelf;
using bench::run;
using bench::secondsSince;

double timeRun(const std::vector<std::string>& args) { return bench::timeRun("bench_convert", args); }

struct Timing {
  double wall = 0;
  double processor = 0;
};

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

struct Side {
  std::vector<double> wall, processor;
};

struct Case {
  const char* name;
  std::vector<std::string> encode;  // x264 options of the piece
  std::string clip;
  double mb = 0;
  Side ffmpeg, ours;
  std::vector<double> speed, processor;
};

// A 10-second piece made by ffmpeg/x264, looped by stream copy to `seconds`.
void makeClip(const std::string& dir, Case& c, int seconds) {
  const std::string piece = dir + "/" + c.name + "-piece.m2ts";
  c.clip = dir + "/" + c.name + ".mts";
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=1920x1080:rate=25:duration=10", "-f", "lavfi", "-i",
                                "sine=f=440:r=48000:duration=10", "-ac", "2", "-c:v", "libx264", "-preset",
                                "ultrafast", "-b:v", "17M"};
  args.insert(args.end(), c.encode.begin(), c.encode.end());
  for (const char* a : {"-c:a", "ac3", "-b:a", "256k", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}) args.push_back(a);
  args.push_back(piece);
  timeRun(args);
  timeRun({"ffmpeg", "-nostdin", "-y", "-stream_loop", std::to_string(seconds / 10 - 1), "-i", piece, "-c",
           "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1", c.clip});
  c.mb = static_cast<double>(std::filesystem::file_size(c.clip)) / 1e6;
}

void timeRound(const std::string& dir, Case& c, bool ffmpegFirst) {
  Timing ff, own;
  // Each side starts with nothing of the other's output waiting to be written back.
  auto runFfmpeg = [&] {
    ::sync();
    ff = timeTool({"ffmpeg", "-nostdin", "-y", "-i", c.clip, "-c", "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1",
                   dir + "/ffmpeg.m2ts"});
  };
  auto runOurs = [&] {
    ::sync();
    own = timeConversion(c.clip, dir + "/ours.m2ts");
  };
  if (ffmpegFirst) {
    runFfmpeg();
    runOurs();
  } else {
    runOurs();
    runFfmpeg();
  }
  c.ffmpeg.wall.push_back(ff.wall);
  c.ffmpeg.processor.push_back(ff.processor);
  c.ours.wall.push_back(own.wall);
  c.ours.processor.push_back(own.processor);
  c.speed.push_back(ff.wall / own.wall);
  c.processor.push_back(ff.processor / own.processor);
}

void report(const Case& c, int rounds) {
  std::printf("%s, %.1f MB%*s %9s %10s %9s\n", c.name, c.mb, 40 - static_cast<int>(std::strlen(c.name)), "",
              "seconds", "MB/s", "cpu s");
  std::printf("  %-50s %9.3f %10.1f %9.3f\n", "ffmpeg -c copy -f mpegts -mpegts_m2ts_mode 1", median(c.ffmpeg.wall),
              c.mb / median(c.ffmpeg.wall), median(c.ffmpeg.processor));
  std::printf("  %-50s %9.3f %10.1f %9.3f\n", "conversion job to M2TS (ours)", median(c.ours.wall),
              c.mb / median(c.ours.wall), median(c.ours.processor));
  std::printf("  ratios of %d rounds, min / median / max (ffmpeg / ours):\n", rounds);
  printSpread("    speed (wall time)", c.speed);
  printSpread("    processor time", c.processor);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--convert") && i + 2 < argc) {
      try {
        VideoConverter(argv[i + 1], argv[i + 2], nullptr).convert();
        return 0;
      } catch (const VDException& e) {
        std::fprintf(stderr, "bench_convert: %s\n", e.getText());
        return 1;
      }
    }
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
  // Interlaced: x264 codes each macroblock pair as a frame or field pair
  // (MBAFF), top field first, as AVCHD camcorders do.
  std::vector<Case> cases{{"1080i", {"-flags", "+ildct+ilme", "-x264-params", "interlaced=1:tff=1"}, "", 0, {}, {}, {}, {}},
                          {"1080p", {}, "", 0, {}, {}, {}, {}}};
  int status = 0;
  try {
    for (Case& c : cases) {
      std::printf("bench_convert: making a %d s %s clip with AC-3 in %s\n", seconds, c.name, dir.c_str());
      makeClip(dir, c, seconds);
      // Warm the page cache so both sides read from memory.
      timeRun({"ffmpeg", "-nostdin", "-i", c.clip, "-c", "copy", "-f", "null", "-"});
    }
    for (int r = 0; r < rounds; ++r) {
      // Which clip comes first and which side goes first both alternate.
      for (std::size_t k = 0; k < cases.size(); ++k) {
        Case& c = cases[r % 2 ? cases.size() - 1 - k : k];
        timeRound(dir, c, (r + static_cast<int>(k)) % 2 == 0);
      }
    }
    for (const Case& c : cases) report(c, rounds);
  } catch (const VDException& e) {
    std::fprintf(stderr, "bench_convert: %s\n", e.getText());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
