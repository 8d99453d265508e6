// A 50-frame filmstrip of a 60-second 1080-line camcorder-like clip at
// 270 x 152 through the reader (intra pictures decoded alone), beside ffmpeg
// writing the same 50 key frames as JPEGs on one thread with nearest-sample
// scaling, in the same run. The clip is made with ffmpeg's libx264 when the
// bench starts: interlaced sequence parameters with frame pictures (x264's
// fake-interlaced), an IDR picture every 15 frames, AC-3 audio, 192-byte packets.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "videotools/api/VideoReader.h"
#include "videotools/core/VDException.h"

namespace {

namespace fs = std::filesystem;

bool run(const std::vector<std::string>& args) { return bench::run(args, false); }

std::string makeClip() {
  const std::string path = "/tmp/kestrani_bench_filmstrip_1080i_60s.m2ts";
  if (fs::exists(path) && fs::file_size(path) > 0) return path;
  const bool made = run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "60", "-pix_fmt",
                         "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "12M", "-x264-params",
                         "keyint=15:min-keyint=15:scenecut=0:bframes=2:fake-interlaced=1:weightp=0:threads=4", "-c:a",
                         "ac3", "-b:a", "256k", "-ac", "2", "-f", "mpegts", "-mpegts_m2ts_mode", "1", path});
  return made ? path : std::string();
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  std::printf("Filmstrip: 50 frames at 270 x 152 from a 60-second 1080-line clip\n");
  const std::string clip = makeClip();
  if (clip.empty()) {
    std::printf("  clip not made (needs ffmpeg with libx264)\n");
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / "kestrani_bench_filmstrip";
  fs::remove_all(dir);
  fs::create_directories(dir / "own");
  fs::create_directories(dir / "ffmpeg");

  // The interlaced sequence doubles the step: 600 ms gives 30 access units,
  // every second IDR picture, as ffmpeg's select below.
  double own = 1e9, reference = 1e9;
  int written = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    try {
      VideoReader reader(clip.c_str(), false, nullptr);
      written = reader.getThumbnail((dir / "own" / "f.jpg").c_str(), 270, 152, 600, 50, true);
    } catch (const VDException& e) {
      std::printf("  own filmstrip failed: %s\n", e.getText());
      return 1;
    }
    own = std::min(own, seconds(std::chrono::steady_clock::now() - start));

    const auto ffStart = std::chrono::steady_clock::now();
    const bool ok = run({"ffmpeg", "-v", "error", "-y", "-threads", "1", "-skip_frame", "nokey", "-i", clip, "-map",
                         "0:v", "-filter_threads", "1", "-vf",
                         "select='not(mod(n\\,2))',scale=270:152:flags=neighbor", "-fps_mode", "passthrough",
                         "-frames:v", "50", "-threads", "1", (dir / "ffmpeg" / "f_%d.jpg").string()});
    if (!ok) {
      std::printf("  ffmpeg failed\n");
      return 1;
    }
    reference = std::min(reference, seconds(std::chrono::steady_clock::now() - ffStart));
  }
  int ffmpegImages = 0;
  for (const auto& e : fs::directory_iterator(dir / "ffmpeg")) ffmpegImages += e.path().extension() == ".jpg";
  std::printf("  own:    %2d images in %.3f s (best of 3)\n", written, own);
  std::printf("  ffmpeg: %2d images in %.3f s (best of 3, -skip_frame nokey, one thread)\n", ffmpegImages,
              reference);
  std::printf("  ratio (ffmpeg time / own time): %.2f\n", reference / own);
  fs::remove_all(dir);
  return 0;
}
