// Transport-stream reading speed beside ffprobe and ffmpeg on the same file.
//
// Makes a 1080i clip with AC-3 in its own temporary folder, loops it (stream
// copy) into a long .m2ts of a few hundred MB, then times in one run:
//   our stream information (first pass, tail PCR search, movie description)
//     against `ffprobe -show_streams`;
//   our demultiplexing of both streams against `ffmpeg -c copy -f null`: the
//     threaded mode (threads where they pay), the single-thread mode, and the
//     threaded mode made to start its threads.
// The runs of a round alternate; each ratio is taken within a round and shown
// as min / median / max over the rounds, for wall and processor time (user +
// system). Against ffmpeg above 1 means faster; threaded / single below 1
// means the threaded mode is the faster or cheaper.
//   bench_ts [megabytes] [--rounds N] [--file clip.m2ts]
// (default 300 MB, 5 rounds; --file times an existing transport stream)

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

// "min / median / max" of per-round values.
std::string spread(const std::vector<double>& v) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f / %.2f / %.2f", *std::min_element(v.begin(), v.end()), median(v),
                *std::max_element(v.begin(), v.end()));
  return text;
}

// Per round, a[i] / b[i].
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (size_t i = 0; i < a.size(); i++) out.push_back(a[i] / b[i]);
  return out;
}

struct Series {
  std::vector<double> wall, cpu;
  void add(const Timing& t) {
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
};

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

enum class Mode { Threaded, Single, ThreadsForced };

Timing timeDemux(const std::string& file, Mode mode) {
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
  if (mode == Mode::ThreadsForced) demux.setThreadUse(VDMultiStream::ThreadUse::Always);
  demux.process(mode == Mode::Single);
  for (EmptyProcessor* p : processors) delete p;
  in.close();
  return Timing{secondsSince(start), processSeconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
  double targetMB = 300.0;
  int rounds = 5;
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
    Series copy, threaded, single, forced;
    for (int r = 0; r < rounds; r++) {
      // The order turns each round, so that no run always follows the same one.
      for (int k = 0; k < 4; k++) {
        switch ((r + k) % 4) {
          case 0: copy.add(timeTool({"ffmpeg", "-nostdin", "-i", big, "-map", "0", "-c", "copy", "-f", "null", "-"})); break;
          case 1: threaded.add(timeDemux(big, Mode::Threaded)); break;
          case 2: single.add(timeDemux(big, Mode::Single)); break;
          default: forced.add(timeDemux(big, Mode::ThreadsForced)); break;
        }
      }
    }

    std::printf("%-34s %9s %10s %9s   %s\n", "", "seconds", "MB/s", "cpu s", "(medians)");
    std::printf("%-34s %9.3f\n", "ffprobe -show_streams", probe);
    std::printf("%-34s %9.3f %10s %9s   ffprobe / ours %.2f\n", "stream information (ours)", info, "", "",
                probe / info);
    auto row = [&](const char* name, const Series& t) {
      std::printf("%-34s %9.3f %10.1f %9.3f\n", name, median(t.wall), mb / median(t.wall), median(t.cpu));
    };
    row("ffmpeg -c copy -f null", copy);
    row("demultiplex, threaded (ours)", threaded);
    row("demultiplex, single thread (ours)", single);
    row("demultiplex, threads forced (ours)", forced);
    std::printf("\nratios per round, min / median / max over %d round%s:\n", rounds, rounds == 1 ? "" : "s");
    std::printf("%-34s %-22s %s\n", "", "wall", "processor");
    auto ratio = [&](const char* name, const Series& a, const Series& b) {
      std::printf("%-34s %-22s %s\n", name, spread(ratios(a.wall, b.wall)).c_str(),
                  spread(ratios(a.cpu, b.cpu)).c_str());
    };
    ratio("ffmpeg / threaded", copy, threaded);
    ratio("ffmpeg / single thread", copy, single);
    ratio("threaded / single thread", threaded, single);
    ratio("threads forced / single thread", forced, single);
  } catch (const VDException& e) {
    std::fprintf(stderr, "bench_ts: %s\n", e.getText());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
