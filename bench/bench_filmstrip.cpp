// A 50-frame filmstrip of a 60-second 1080-line camcorder-like clip at
// 270 x 152 through the reader (intra pictures decoded alone), beside ffmpeg
// doing the same work on one thread: the clip demultiplexed whole, only the
// same 50 key frames (every second one) passed to the decoder, scaled with
// nearest-sample scaling and written as JPEGs. ffmpeg cannot drop packets
// before its decoder within one command, so a stream copy that keeps those
// key frames feeds a second ffmpeg through a pipe; both are timed.
//
// The clip is made with ffmpeg's libx264 once and kept in the temporary
// folder with its size and checksum beside it; a clip that does not match
// them is made again. Interlaced sequence parameters with frame pictures
// (x264's fake-interlaced), an IDR picture every 15 frames, AC-3 audio,
// 192-byte packets. Rounds alternate which side goes first; the ratios of
// each round are printed as min / median / max.
//   bench_filmstrip [--rounds N]   (default 5)

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "videotools/api/VideoReader.h"
#include "videotools/core/VDException.h"

namespace {

namespace fs = std::filesystem;

// The clip's identity in the cache: its size and a 64-bit hash of its bytes.
struct Identity {
  std::uintmax_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const Identity& o) const { return size == o.size && hash == o.hash; }
};

bool identityOf(const std::string& path, Identity* id) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::uintmax_t size = 0;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), std::streamsize(block.size()));
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(block[std::size_t(i)])) * 0x100000001b3ull;
    size += std::uintmax_t(n);
  }
  id->size = size;
  id->hash = h;
  return true;
}

bool readIdentity(const std::string& path, Identity* id) {
  std::ifstream in(path);
  unsigned long long size = 0, hash = 0;
  if (!(in >> size >> std::hex >> hash)) return false;
  id->size = size;
  id->hash = hash;
  return true;
}

// The cached clip, checked against its recorded size and checksum; made
// again (under a temporary name, then renamed) when missing or different.
std::string makeClip() {
  const std::string path = (fs::temp_directory_path() / "kestrani_bench_filmstrip_1080i_60s.m2ts").string();
  const std::string sums = path + ".sum";
  Identity recorded, actual;
  if (fs::exists(path) && readIdentity(sums, &recorded) && identityOf(path, &actual) && actual == recorded)
    return path;
  if (fs::exists(path)) std::printf("  cached clip %s does not match its checksum: made again\n", path.c_str());
  const std::string part = path + ".part.m2ts";
  const bool made = bench::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", "60", "-pix_fmt", "yuv420p", "-c:v",
                                "libx264", "-preset", "veryfast", "-b:v", "12M", "-x264-params",
                                "keyint=15:min-keyint=15:scenecut=0:bframes=2:fake-interlaced=1:weightp=0:threads=4",
                                "-c:a", "ac3", "-b:a", "256k", "-ac", "2", "-f", "mpegts", "-mpegts_m2ts_mode", "1",
                                part},
                               false);
  if (!made || !identityOf(part, &actual)) return std::string();
  std::ofstream out(sums, std::ios::trunc);
  out << actual.size << ' ' << std::hex << actual.hash << '\n';
  out.close();
  if (!out) return std::string();
  fs::rename(part, path);
  return path;
}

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

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int imagesIn(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".jpg";
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  std::printf("Filmstrip: 50 frames at 270 x 152 from a 60-second 1080-line clip\n");
  const std::string clip = makeClip();
  if (clip.empty()) {
    std::printf("  clip not made (needs ffmpeg with libx264)\n");
    return 0;
  }
  const std::string folder = bench::makeTempFolder("bench-filmstrip");
  if (folder.empty()) return 1;
  const fs::path dir(folder);

  // The interlaced sequence doubles the step: 600 ms gives 30 access units,
  // every second IDR picture; the stream copy keeps the key frames that
  // start every 30th packet, the same pictures.
  const std::vector<std::string> keep = {
      "ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", clip, "-map", "0:v", "-c", "copy", "-bsf:v",
      "noise=drop=not(key*eq(mod(n\\,30)\\,0))", "-f", "mpegts", "-"};
  const std::vector<std::string> decode = {
      "ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-f", "mpegts", "-i", "-", "-filter_threads", "1",
      "-vf", "scale=270:152:flags=neighbor", "-fps_mode", "passthrough", "-frames:v", "50", "-threads", "1",
      (dir / "ffmpeg" / "f_%d.jpg").string()};

  std::vector<double> ownTimes, ffmpegTimes, ratios, ownProcessor, ffmpegProcessor;
  int written = 0, ffmpegImages = 0;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(dir / "own");
    fs::remove_all(dir / "ffmpeg");
    fs::create_directories(dir / "own");
    fs::create_directories(dir / "ffmpeg");
    double own = 0, reference = 0, ownCpu = 0, referenceCpu = 0;
    auto timeOwn = [&] {
      const auto start = std::chrono::steady_clock::now();
      const double cpu = processorSelf();
      try {
        VideoReader reader(clip.c_str(), false, nullptr);
        written = reader.getThumbnail((dir / "own" / "f.jpg").c_str(), 270, 152, 600, 50, true);
      } catch (const VDException& e) {
        std::printf("  own filmstrip failed: %s\n", e.getText());
        return false;
      }
      own = seconds(std::chrono::steady_clock::now() - start);
      ownCpu = processorSelf() - cpu;
      return true;
    };
    auto timeFfmpeg = [&] {
      const auto start = std::chrono::steady_clock::now();
      const double cpu = processorChildren();
      if (!bench::runPiped(keep, decode)) {
        std::printf("  ffmpeg failed\n");
        return false;
      }
      reference = seconds(std::chrono::steady_clock::now() - start);
      referenceCpu = processorChildren() - cpu;
      ffmpegImages = imagesIn(dir / "ffmpeg");
      return true;
    };
    const bool ok = round % 2 == 0 ? timeOwn() && timeFfmpeg() : timeFfmpeg() && timeOwn();
    if (!ok) {
      fs::remove_all(dir);
      return 1;
    }
    ownTimes.push_back(own);
    ffmpegTimes.push_back(reference);
    ratios.push_back(reference / own);
    ownProcessor.push_back(ownCpu);
    ffmpegProcessor.push_back(referenceCpu);
  }
  std::printf("  own:    %2d images in %.3f s, processor %.3f s (medians of %d)\n", written, median(ownTimes),
              median(ownProcessor), rounds);
  std::printf("  ffmpeg: %2d images in %.3f s, processor %.3f s (medians of %d; key-frame copy piped to one "
              "decoding thread)\n",
              ffmpegImages, median(ffmpegTimes), median(ffmpegProcessor), rounds);
  if (written != 50 || ffmpegImages != 50) std::printf("  warning: the two sides did not write 50 images each\n");
  std::printf("  ratio (ffmpeg time / own time), min / median / max: %.2f / %.2f / %.2f\n",
              *std::min_element(ratios.begin(), ratios.end()), median(ratios),
              *std::max_element(ratios.begin(), ratios.end()));
  fs::remove_all(dir);
  return written == 50 && ffmpegImages == 50 ? 0 : 1;
}
