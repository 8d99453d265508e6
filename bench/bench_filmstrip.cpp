// A 50-frame filmstrip of a 60-second 1080-line camcorder-like clip at
// 270 x 152 through the reader (intra pictures decoded alone, on as many
// threads as the processors it may run on pay for), beside ffmpeg doing the
// same work: the clip demultiplexed whole, only the same 50 key frames
// (every second one) passed to the decoder, scaled with nearest-sample
// scaling and written as JPEGs. ffmpeg cannot drop packets before its
// decoder within one command, so a stream copy that keeps those key frames
// feeds a second ffmpeg through a pipe; both are timed. ffmpeg runs twice a
// round: with its default threads, and with one thread. Run it under
// `taskset -c ...` to pin all sides to the same processors.
//
// The clip is made with ffmpeg's libx264 once and kept in the temporary
// folder with its size and checksum beside it; a clip that does not match
// them is made again. Interlaced sequence parameters with frame pictures
// (x264's fake-interlaced), an IDR picture every 15 frames, AC-3 audio,
// 192-byte packets. Rounds rotate which side goes first; the ratios of each
// round are printed as min / median / max.
//   bench_filmstrip [--rounds N]   (default 5)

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

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
  std::printf("Filmstrip: 50 frames at 270 x 152 from a 60-second 1080-line clip, %d processors\n",
              bench::processorsAvailable());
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
  auto keep = [&](bool oneThread) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
    if (oneThread) args.insert(args.end(), {"-threads", "1"});
    args.insert(args.end(), {"-i", clip, "-map", "0:v", "-c", "copy", "-bsf:v",
                             "noise=drop=not(key*eq(mod(n\\,30)\\,0))", "-f", "mpegts", "-"});
    return args;
  };
  auto decode = [&](bool oneThread, const std::string& out) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    if (oneThread) args.insert(args.end(), {"-threads", "1"});
    args.insert(args.end(), {"-f", "mpegts", "-i", "-"});
    if (oneThread) args.insert(args.end(), {"-filter_threads", "1"});
    args.insert(args.end(), {"-vf", "scale=270:152:flags=neighbor", "-fps_mode", "passthrough", "-frames:v", "50"});
    if (oneThread) args.insert(args.end(), {"-threads", "1"});
    args.push_back((dir / out / "f_%d.jpg").string());
    return args;
  };

  // Sides: ours, ffmpeg with its default threads, ffmpeg on one thread.
  const char* const names[3] = {"own", "ffmpeg-threads", "ffmpeg-1"};
  std::vector<double> wall[3], processor[3], ratioThreads, ratioOne;
  int images[3] = {0, 0, 0};
  for (int round = 0; round < rounds; ++round) {
    double took[3] = {0, 0, 0};
    for (const char* name : names) {
      fs::remove_all(dir / name);
      fs::create_directories(dir / name);
    }
    auto timeSide = [&](int side) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu = side == 0 ? bench::processorSelf() : bench::processorChildren();
      if (side == 0) {
        try {
          VideoReader reader(clip.c_str(), false, nullptr);
          images[0] = reader.getThumbnail((dir / "own" / "f.jpg").c_str(), 270, 152, 600, 50, true);
        } catch (const VDException& e) {
          std::printf("  own filmstrip failed: %s\n", e.getText());
          return false;
        }
      } else if (!bench::runPiped(keep(side == 2), decode(side == 2, names[side]))) {
        std::printf("  %s failed\n", names[side]);
        return false;
      }
      took[side] = seconds(std::chrono::steady_clock::now() - start);
      wall[side].push_back(took[side]);
      processor[side].push_back((side == 0 ? bench::processorSelf() : bench::processorChildren()) - cpu);
      if (side > 0) images[side] = imagesIn(dir / names[side]);
      return true;
    };
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) ok = timeSide((round + k) % 3);
    if (!ok) {
      fs::remove_all(dir);
      return 1;
    }
    ratioThreads.push_back(took[1] / took[0]);
    ratioOne.push_back(took[2] / took[0]);
  }
  const char* const labels[3] = {"own (reader's filmstrip)", "ffmpeg, default threads", "ffmpeg, one thread"};
  for (int side = 0; side < 3; ++side)
    std::printf("  %-26s %2d images in %.3f s, processor %.3f s (medians of %d)\n", labels[side], images[side],
                bench::median(wall[side]), bench::median(processor[side]), rounds);
  std::printf("  ratios (ffmpeg time / own time), min / median / max:\n");
  bench::printSpread("    ffmpeg with its default threads", ratioThreads, 40);
  bench::printSpread("    ffmpeg on one thread", ratioOne, 40);
  const bool all = images[0] == 50 && images[1] == 50 && images[2] == 50;
  if (!all) std::printf("  warning: the sides did not write 50 images each\n");
  fs::remove_all(dir);
  return all ? 0 : 1;
}
