// Decoding speed against libavcodec on one thread, with and without its SIMD
// code, in the same run: single intra pictures (the thumbnail path: slice
// splitting and parsing plus decodePicture) on a 1080-line intra clip, and whole streams
// through the three-thread stream decoder on 1080-line P and B clips made
// with ffmpeg's libx264 when the bench starts.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDPictures.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/VDPictureSequencer.h"

namespace {

// The clip cut into packets by libavcodec's own parser, once, before anything is timed.
struct Packets {
  std::vector<std::vector<uint8_t>> packets;
};

Packets parsePackets(const std::vector<uint8_t>& data) {
  Packets out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  const uint8_t* in = data.data();
  int left = static_cast<int>(data.size());
  for (;;) {
    uint8_t* packet = nullptr;
    int size = 0;
    const int used = av_parser_parse2(parser, ctx, &packet, &size, left ? in : nullptr, left, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    in += used;
    left -= used;
    if (size > 0) out.packets.emplace_back(packet, packet + size);
    if (left == 0 && size == 0) break;
  }
  avcodec_free_context(&ctx);
  av_parser_close(parser);
  return out;
}

// The stream decoder reads from memory, as libavcodec does here.
class MemoryStream : public VDByteStream {
 public:
  explicit MemoryStream(const std::vector<uint8_t>& d) : bytes(d) {}
  void open() override { pos = 0; }
  void close() override {}
  bool isEOS() override { return pos >= bytes.size(); }
  unsigned char readByte() override {
    if (isEOS()) throw VDException("Stream Empty");
    return bytes[pos++];
  }
  int readBytes(int n, unsigned char* dst) override {
    const size_t take = n <= 0 ? 0 : std::min(size_t(n), bytes.size() - pos);
    if (take) std::memcpy(dst, bytes.data() + pos, take);
    pos += take;
    return int(take);
  }
  int backupSize() override { return int(std::min(pos, size_t(1) << 20)); }
  void backup(int n) override { pos -= std::min(pos, size_t(n)); }
  unsigned long long getStreamLength() override { return bytes.size(); }
  unsigned long long getStreamPos() override { return pos; }

 private:
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;
};

// Every picture of the clip through the sequencer on this thread; work reconstructs each one.
void runSequencer(const std::vector<uint8_t>& data, const std::function<void(VDPicture*)>& work,
                  const std::function<void()>& output) {
  MemoryStream stream(data);
  stream.open();
  std::unique_ptr<VDFilterNALU> reader(createNALReader(&stream, nullptr));
  VDPictures dpb;
  auto drain = [&] {
    while (VDFrameStore* s = dpb.getNextOutput()) {
      output();
      dpb.releaseOutput(s);
    }
  };
  VDPictureSequencer sequencer(
      dpb, nullptr, [&] { return dpb.createPicture(); },
      [&](VDPicture* picture) {
        work(picture);
        dpb.releaseReferenceLists(picture);
        dpb.addToOutput(picture);
        drain();
      });
  VDPacketNALU unit;
  while (reader->getNextPacket(unit)) sequencer.add(unit);
  sequencer.end();
  dpb.setComplete();
  drain();
}

// Parses and decodes every picture once; returns the pictures decoded. The caller repeats a short
// clip so that the pictures' first allocation is not what is measured.
int decodeOwn(const std::vector<uint8_t>& data, VDDecoderH264& decoder) {
  int pictures = 0;
  runSequencer(data, [&](VDPicture* picture) { decoder.decodePicture(picture); ++pictures; }, [] {});
  return pictures;
}

int decodeLibav(const Packets& units, AVCodecContext* ctx, AVPacket* pkt, AVFrame* frame) {
  int pictures = 0;
  for (const std::vector<uint8_t>& au : units.packets) {
    pkt->data = const_cast<uint8_t*>(au.data());
    pkt->size = static_cast<int>(au.size());
    if (avcodec_send_packet(ctx, pkt) < 0) return -1;
    while (avcodec_receive_frame(ctx, frame) == 0) ++pictures;
  }
  avcodec_send_packet(ctx, nullptr);
  while (avcodec_receive_frame(ctx, frame) == 0) ++pictures;
  avcodec_flush_buffers(ctx);
  return pictures;
}

int decodePipeline(const std::vector<uint8_t>& data) {
  MemoryStream stream(data);
  stream.open();
  VDDecoderH264 decoder(nullptr);
  decoder.init(&stream, nullptr);
  int frames = 0;
  while (decoder.getNextFrame()) ++frames;
  return frames;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process (every stage thread).
double processSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Speed {
  double wallFps = 0;
  double cpuFps = 0;  // frames per second of processor time
};

// Processor time of this thread: the figures stay comparable on a busy machine.
double threadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Runs fn until at least the given processor time has passed; frames per second.
template <typename F>
double measure(F fn, double seconds, bool warmUp = true) {
  if (warmUp) fn();
  int frames = 0;
  const double t0 = threadSeconds();
  double elapsed = 0;
  do {
    frames += fn();
    elapsed = threadSeconds() - t0;
  } while (elapsed < seconds);
  return frames / elapsed;
}

// A libavcodec decoder on one thread kept open across rounds; its processor flags are set
// around each run, as its routines are chosen when the first picture arrives.
class LibavDecoder {
 public:
  explicit LibavDecoder(bool simd) : simd(simd) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
      std::fprintf(stderr, "libavcodec: cannot open the H.264 decoder\n");
      std::exit(1);
    }
    pkt = av_packet_alloc();
    frame = av_frame_alloc();
  }
  ~LibavDecoder() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
  LibavDecoder(const LibavDecoder&) = delete;
  LibavDecoder& operator=(const LibavDecoder&) = delete;

  int run(const Packets& units) {
    av_force_cpu_flags(simd ? -1 : 0);
    const int n = decodeLibav(units, ctx, pkt, frame);
    av_force_cpu_flags(-1);
    return n;
  }

 private:
  bool simd;
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
};

// Processor seconds of each stage's work when the same calls run one after another on this
// thread: what each of the three threads needs, free of the machine's load.
struct StageCosts {
  double read = 0, decode = 0, deblock = 0;
  int frames = 0;
};

StageCosts stageCosts(const std::vector<uint8_t>& data) {
  StageCosts c;
  VDDecoderH264 decoder(nullptr);
  const double start = threadSeconds();
  runSequencer(
      data,
      [&](VDPicture* picture) {
        double t = threadSeconds();
        for (int n = 0; n < picture->PicSizeInMbs; ++n) decoder.decodeMacroblock(picture, &picture->macroblocks[n]);
        c.decode += threadSeconds() - t;
        t = threadSeconds();
        for (int n = 0; n < picture->PicSizeInMbs; ++n) decoder.deblockMacroBlock(picture, &picture->macroblocks[n]);
        c.deblock += threadSeconds() - t;
      },
      [&] { ++c.frames; });
  c.read = threadSeconds() - start - c.decode - c.deblock;
  return c;
}

// A clip of the given size from ffmpeg's libx264 in the temporary folder; empty when it cannot be made.
std::vector<uint8_t> makeClip(const char* name, const char* size, const char* x264Params) {
  const std::string path = std::string("/tmp/kestrani_bench_") + name + "_200.264";
  std::ifstream probe(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(probe)), {});
  if (!data.empty()) return data;
  const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + size + ":rate=25 -t 8 " +
                          "-pix_fmt yuv420p -c:v libx264 -preset medium -crf 23 -x264-params " + x264Params + " " +
                          path;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// One pass of fn (which returns frames decoded): wall and whole-process processor speed.
template <typename F>
Speed once(F fn) {
  const double w0 = wallSeconds(), c0 = processSeconds();
  const int frames = fn();
  const double c = processSeconds() - c0;
  return {frames / (wallSeconds() - w0), frames / c};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Whole stream through the three-thread decoder beside libavcodec on one thread. The machine's
// speed drifts over seconds (other virtual machines on the host), so the three decoders take
// turns, one pass each per round: each prints its best round, and the ratios are medians of the
// rounds' own ratios, each between passes run moments apart.
void streamBench(const char* name, const char* size, const char* x264Params, int rounds) {
  const std::vector<uint8_t> data = makeClip(name, size, x264Params);
  if (data.empty()) {
    std::printf("  %s: clip not made (needs ffmpeg with libx264)\n", name);
    return;
  }
  const Packets units = parsePackets(data);
  LibavDecoder simdDecoder(true), plainDecoder(false);
  Speed own, simd, plain;
  std::vector<double> wallSimd, wallPlain, processorSimd;
  try {
    // Each pass decodes the clip as often as fills about a second, so that short clips are not
    // measured over a few hundred milliseconds; the warm-up passes size it.
    const auto passes = [](auto fn) {
      const double w0 = wallSeconds();
      fn();
      const int n = std::max(1, int(1.0 / std::max(wallSeconds() - w0, 1e-3)));
      return [fn, n] {
        int frames = 0;
        for (int i = 0; i < n; ++i) frames += fn();
        return frames;
      };
    };
    const auto ownPass = passes([&] { return decodePipeline(data); });
    const auto simdPass = passes([&] { return simdDecoder.run(units); });
    const auto plainPass = passes([&] { return plainDecoder.run(units); });
    for (int r = 0; r < rounds; ++r) {
      const Speed o = once(ownPass);
      const Speed s = once(simdPass);
      const Speed p = once(plainPass);
      own = {std::max(own.wallFps, o.wallFps), std::max(own.cpuFps, o.cpuFps)};
      simd = {std::max(simd.wallFps, s.wallFps), std::max(simd.cpuFps, s.cpuFps)};
      plain = {std::max(plain.wallFps, p.wallFps), std::max(plain.cpuFps, p.cpuFps)};
      wallSimd.push_back(o.wallFps / s.wallFps);
      wallPlain.push_back(o.wallFps / p.wallFps);
      processorSimd.push_back(s.cpuFps / o.cpuFps);
    }
  } catch (const VDException& e) {
    std::printf("  %s: own decoder failed: %s\n", name, e.getText());
    return;
  }
  const auto [low, high] = std::minmax_element(processorSimd.begin(), processorSimd.end());
  std::printf("  %s (x264 %s), wall-clock frames/s (frames per processor second), best of %d rounds:\n", name,
              x264Params, rounds);
  std::printf("    own 3-thread pipeline        %7.1f (%6.1f)\n", own.wallFps, own.cpuFps);
  std::printf("    libavcodec 1 thread          %7.1f (%6.1f)  ratio own/libav %.2f\n", simd.wallFps, simd.cpuFps,
              median(wallSimd));
  std::printf("    libavcodec 1 thread no SIMD  %7.1f (%6.1f)  ratio own/libav %.2f\n", plain.wallFps, plain.cpuFps,
              median(wallPlain));
  std::printf("    processor time own/libavcodec %.2fx (rounds %.2f to %.2f)\n", median(processorSimd), *low, *high);
  stageCosts(data);  // warm-up
  const StageCosts c = stageCosts(data);
  const double perFrame = 1000.0 / c.frames;
  const double slowest = std::max(c.read, std::max(c.decode, c.deblock));
  std::printf("    stage processor ms/frame: read %.1f, decode %.1f, deblock %.1f; one core per stage %.1f frames/s,"
              " ratio to libavcodec no SIMD (processor) %.2f\n",
              c.read * perFrame, c.decode * perFrame, c.deblock * perFrame, c.frames / slowest,
              c.frames / slowest / plain.cpuFps);
}

}  // namespace

int main(int argc, char** argv) {
  // bench_decoder --pipeline FILE [TIMES]: the stream decoder alone, for a profiler.
  if (argc > 2 && std::string(argv[1]) == "--pipeline") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    const int times = argc > 3 ? std::atoi(argv[3]) : 1;
    const double w0 = wallSeconds(), c0 = processSeconds();
    int frames = 0;
    for (int i = 0; i < times; ++i) frames += decodePipeline(data);
    std::printf("%d frames, %.1f frames/s wall, %.1f per processor second\n", frames, frames / (wallSeconds() - w0),
                frames / (processSeconds() - c0));
    return 0;
  }
  // bench_decoder --stages FILE [TIMES]: processor ms/frame of each stage on one thread, best of TIMES.
  if (argc > 2 && std::string(argv[1]) == "--stages") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    const int times = argc > 3 ? std::atoi(argv[3]) : 3;
    StageCosts best;
    for (int i = 0; i <= times; ++i) {
      const StageCosts c = stageCosts(data);
      if (i == 1 || (i > 1 && c.deblock < best.deblock)) best.deblock = c.deblock;
      if (i == 1 || (i > 1 && c.decode < best.decode)) best.decode = c.decode;
      if (i == 1 || (i > 1 && c.read < best.read)) best.read = c.read;
      best.frames = c.frames;
    }
    const double perFrame = 1000.0 / best.frames;
    std::printf("%d frames; stage processor ms/frame: read %.2f, decode %.2f, deblock %.2f\n", best.frames,
                best.read * perFrame, best.decode * perFrame, best.deblock * perFrame);
    return 0;
  }
  const std::string clip =
      argc > 1 ? argv[1] : std::string(KESTRANI_TEST_MEDIA) + "/h264/intra_cabac_1920x1080.264";
  std::ifstream in(clip, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  if (data.empty()) {
    std::fprintf(stderr, "cannot read %s\n", clip.c_str());
    return 1;
  }
  const Packets units = parsePackets(data);
  std::vector<uint8_t> repeated;
  for (int copies = 0; copies < 50; ++copies) repeated.insert(repeated.end(), data.begin(), data.end());
  av_log_set_level(AV_LOG_ERROR);

  // One picture's processor time moves with what else runs on the machine (shared caches, other
  // helpers' bursts): the three decoders take turns in short rounds, and each keeps its best
  // round, so that a burst falls on one round of one decoder rather than on a whole figure.
  VDDecoderH264 decoder(nullptr);
  LibavDecoder simdDecoder(true), plainDecoder(false);
  constexpr int kRounds = 8;
  constexpr double kRoundSeconds = 0.4;
  double own = 0, simd = 0, plain = 0;
  // Each round's own ratio to libavcodec without SIMD: their spread shows how noisy the run was.
  double lowRatio = 1e9, highRatio = 0;
  try {
    decodeOwn(repeated, decoder);  // the pictures' first allocation
    plainDecoder.run(units);       // first use of libavcodec pays for its page faults
    for (int r = 0; r < kRounds; ++r) {
      const double o = measure([&] { return decodeOwn(repeated, decoder); }, kRoundSeconds, false);
      simd = std::max(simd, measure([&] { return simdDecoder.run(units); }, kRoundSeconds, false));
      const double p = measure([&] { return plainDecoder.run(units); }, kRoundSeconds, false);
      own = std::max(own, o);
      plain = std::max(plain, p);
      lowRatio = std::min(lowRatio, o / p);
      highRatio = std::max(highRatio, o / p);
    }
  } catch (const VDException& e) {
    std::fprintf(stderr, "own decoder failed: %s\n", e.getText());
    return 1;
  }
  std::printf("bench_decoder: %s (%zu pictures, frames per second of thread processor time, best of %d rounds)\n",
              clip.c_str(), units.packets.size(), kRounds);
  std::printf("  own slices + decodePicture %8.1f frames/s\n", own);
  std::printf("  libavcodec 1 thread        %8.1f frames/s  ratio own/libav %.2f\n", simd, own / simd);
  std::printf("  libavcodec 1 thread no SIMD %7.1f frames/s  ratio own/libav %.2f (rounds %.2f to %.2f)\n", plain,
              own / plain, lowRatio, highRatio);
  if (argc > 1) return 0;

  std::printf("bench_decoder: stream decoding, 200 frames\n");
  constexpr int kStreamRounds = 7;
  streamBench("p_1080", "1920x1080", "bframes=0:ref=3:weightp=0", kStreamRounds);
  // Direct prediction in frame pictures and explicit weights are refused, so B clips go without.
  streamBench("b_1080", "1920x1080", "bframes=3:b-pyramid=normal:direct=none:weightb=1:weightp=0", kStreamRounds);
  streamBench("b_720", "1280x720", "bframes=3:b-pyramid=normal:direct=none:weightb=1:weightp=0", kStreamRounds);
  // Every picture intra with 8x8 transforms, as intra-only camcorder clips.
  streamBench("i_1080", "1920x1080", "keyint=1:bframes=0", kStreamRounds);
  return 0;
}
