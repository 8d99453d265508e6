// A reference run: libavcodec fed a toolkit stream picture by picture, with its hooks and frame output.
#include "videotools/h264/refdecoder/ReferenceDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/refdecoder/VDRawDecoderH264.h"

// ActiveJob sets both pointers around a run. Every hook below loads them atomically and treats
// null as "no run": text is dropped and defaults are used.
std::atomic<VDLogger*> g_referenceLogger{nullptr};
std::atomic<VDRawDecoderH264*> g_referenceAdapter{nullptr};

// ------------------------------------------------------------------ hooks

namespace {

// vsnprintf keeps at most 999 characters plus the terminator, so longer decoder lines are cut.
constexpr int kTextSize = 1000;

// With no logger set, nothing is formatted at all.
void emitText(const char* format, va_list args) {
  VDLogger* sink = g_referenceLogger.load();
  if (sink == nullptr) return;
  char text[kTextSize];
  std::vsnprintf(text, sizeof(text), format, args);
  sink->log(text);
}

}  // namespace

void ref_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emitText(format, args);
  va_end(args);
}

// The stream argument is ignored. Text meant for stdout, such as the timer lines, also goes to the
// logger.
void ref_fprintf(FILE*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  emitText(format, args);
  va_end(args);
}

// The job's length is used only when ref_length reports 0. With no active job, progress assumes
// 1000000 bytes.
unsigned long long ref_default_length() {
  VDRawDecoderH264* job = g_referenceAdapter.load();
  return job ? job->defaultStreamLength : 1000000ULL;
}

// -1 means no limit. ref_decode_picture applies a limit only when it is 1 or more.
int ref_frame_limit() {
  VDRawDecoderH264* job = g_referenceAdapter.load();
  return job ? job->frameLimit : -1;
}

void ref_progress(unsigned long long position, unsigned long long length) {
  if (VDLogger* sink = g_referenceLogger.load()) sink->setPercentage(position, length);
}

// Without a logger a run can never be aborted.
bool ref_user_abort() {
  VDLogger* sink = g_referenceLogger.load();
  return sink != nullptr && sink->getUserAbort();
}

// A stream stands in for a file handle, so opening returns it unchanged and closing does nothing.
VDByteStream* ref_open(VDByteStream* input) { return input; }
void ref_close(VDByteStream*) {}
unsigned long long ref_length(VDByteStream* input) { return input->getStreamLength(); }
bool ref_eos(VDByteStream* input) { return input->isEOS(); }
int ref_read_byte(VDByteStream* input) { return input->readByte(); }
unsigned long long ref_position(VDByteStream* input) { return input->getStreamPos(); }
int ref_read(unsigned char* buffer, int count, VDByteStream* input) { return input->readBytes(count, buffer); }

// Both seeks report 0 whatever the stream did.
int ref_seek_current(int offset, VDByteStream* input) {
  input->seekCurrent(offset);
  return 0;
}

int ref_seek_absolute(unsigned long long position, VDByteStream* input) {
  input->seekAbsolute(position);
  return 0;
}

void ref_write(VDByteStreamOut* output, const unsigned char* buffer, int count) { output->writeBytes(count, buffer); }

void ref_start_timer(int slot, const char* name) { startTimerTable(slot, name); }
void ref_stop_timer(int slot) { stopTimerTable(slot); }

// ------------------------------------------------------------------ the run

std::recursive_mutex& ref_run_lock() {
  // The function-local static is built on first use. It is recursive so that decode() and the
  // ref_main it calls can both take it on one thread.
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// The reference decoder's NAL unit buffer.
constexpr size_t kMaxNalSize = 8000000;
// The read size of each refill in nextByte.
constexpr int kChunkSize = 65536;

// Raised by ref_error: ends the run, never returns to the caller.
struct RefStop {
  std::string text;
};

// Slice: the slice joined the current picture. NextPicture: it began the next one. End: the stream
// ran out.
enum class SliceRead { Slice, NextPicture, End };

// Start code and escaped unit, as libavcodec takes them.
void appendUnit(std::vector<uint8_t>& packet, const std::vector<uint8_t>& nal) {
  // A 4-byte start code precedes each unit in the packet. Units read with a 3-byte start code are
  // rewritten the same way.
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  packet.insert(packet.end(), kStart, kStart + 4);
  packet.insert(packet.end(), nal.begin(), nal.end());
}

// The first `limit` bytes of a unit after its header byte, emulation prevention removed.
std::vector<uint8_t> unescape(const std::vector<uint8_t>& nal, size_t limit) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (size_t i = 1; i < nal.size() && out.size() < limit; ++i) {
    const uint8_t b = nal[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

// Skips one scaling list by reading its deltas. Once `next` becomes 0, the remaining entries read
// nothing and repeat `last`, as the syntax has no more deltas for them.
void skipScalingList(VDParser& p, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + p.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

struct State {
  VDByteStream* input = nullptr;
  VDByteStreamOut* output = nullptr;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  // Reading.
  std::vector<uint8_t> chunk;
  // chunk[0..chunkLength) holds the current read, chunkPos is the next byte to hand out, and
  // chunkStart is the stream position of chunk[0].
  int chunkLength = 0, chunkPos = 0;
  unsigned long long chunkStart = 0;
  bool inputEnded = false;
  // Set when readUnit stopped on the next start code, so the following readUnit must not search
  // for one.
  bool atUnit = false;  // a start code was just consumed
  unsigned long long streamLength = 0;
  // The stream position just after the start code of the last unit read; progress is reported from
  // here.
  unsigned long long lastUnitPos = 0;
  unsigned long long progressPos = 0;

  // Parameter sets as far as the start rule needs them.
  int spsFrameMbsOnly[32];
  // Maps PPS id 0..255 to its SPS id; -1 means unknown.
  int ppsSps[256];
  // The flag of the SPS behind the latest slice's PPS. Only 0 (field coding) changes anything: it
  // halves the repeat count.
  int activeFrameMbsOnly = -1;

  // The picture being gathered and the units already read for the next one.
  std::vector<uint8_t> current, next;
  // intoNext is set when a unit that opens an access unit follows a slice. From then on, non-slice
  // units go to `next` until finishPicture.
  bool currentHasSlice = false, nextHasSlice = false, intoNext = false;
  // first_mb_in_slice of the last slice in `current`. A slice whose value is not greater than this
  // one starts a new picture; 40 then 0 does, 0 then 40 does not.
  int lastFirstMb = -1, nextFirstMb = -1;
  // Stays false until the first IDR slice, or a slice after a recovery point SEI or after both an
  // SPS and a PPS. Earlier slices are skipped.
  bool started = false;
  bool seenEnd = false;

  int picturesSent = 0;
  int framesWritten = 0;
  // Extra copies of the first written frame. ref_write_frame consumes it once, on the first frame.
  int repeatCount = 0;
  bool opened = false;
  // Makes the drain in ref_flush happen at most once per run.
  bool flushed = false;
  // Reused across frames so that each frame does not allocate a new buffer.
  std::vector<uint8_t> frameBytes;
  bool aborted = false;

  // Unknown ids start at -1 so that lookups can tell them from parsed values.
  State() {
    std::fill(std::begin(spsFrameMbsOnly), std::end(spsFrameMbsOnly), -1);
    std::fill(std::begin(ppsSps), std::end(ppsSps), -1);
  }
};

// The active run; read by libavcodec's log callback, which any thread may call.
std::atomic<State*> g_state{nullptr};

// ref_error needs ref_flush before ref_flush is defined.
void ref_flush();

// The decoder's error stop: the picture buffer is written out and the run ends.
[[noreturn]] void ref_error(const char* text, int code) {
  (void)code;
  ref_printf("%s\n", text);
  ref_printf("Error in Decoding: %s\n", text);
  State* s = g_state;
  // ref_flush marks itself done before draining. If the drain fails and comes back here, the
  // second call returns at once instead of looping.
  if (s && s->opened) ref_flush();
  throw RefStop{text};
}

// ---- frame writing

void writePlanes(const AVFrame* f, std::vector<uint8_t>& bytes) {
  // Chroma planes round up, so odd sizes keep their last column and row: 17 x 9 gives 9 x 5 chroma
  // and 153 + 2*45 = 243 bytes. Rows are copied one by one because linesize may exceed the width.
  const int w = f->width, h = f->height;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  bytes.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  uint8_t* dst = bytes.data();
  for (int y = 0; y < h; ++y, dst += w) std::memcpy(dst, f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], w);
  for (int c = 1; c <= 2; ++c)
    for (int y = 0; y < ch; ++y, dst += cw)
      std::memcpy(dst, f->data[c] + static_cast<ptrdiff_t>(y) * f->linesize[c], cw);
}

void ref_write_frame(const AVFrame* f) {
  State& s = *g_state.load();
  // Other pixel formats end the run, because writePlanes assumes two half-size 8-bit chroma
  // planes.
  if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)
    ref_error("Reference decoder output is not 8-bit 4:2:0", 500);
  std::vector<uint8_t>& bytes = s.frameBytes;
  ref_start_timer(8, "img2buf");
  writePlanes(f, bytes);
  ref_stop_timer(8);
  ref_start_timer(9, "write_out_picture");
  ref_write(s.output, bytes.data(), static_cast<int>(bytes.size()));
  ref_stop_timer(9);
  // The post-increment makes this true only for the first frame. That frame is written once above,
  // then repeatCount more times.
  if (s.framesWritten++ == 0) {
    while (s.repeatCount > 0) {
      ref_printf("----------- rewriting frame ----------\n");
      ref_write(s.output, bytes.data(), static_cast<int>(bytes.size()));
      --s.repeatCount;
    }
  }
}

// EAGAIN (needs more input) and EOF (fully drained) both end the drain normally. Any other error
// stops the run.
void receiveFrames() {
  State& s = *g_state.load();
  while (true) {
    const int r = avcodec_receive_frame(s.ctx, s.frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(r, text, sizeof(text));
      ref_error(text, 500);
    }
    ref_write_frame(s.frame);
    av_frame_unref(s.frame);
  }
}

// A null `data` sends a null packet, which puts libavcodec into draining mode. Otherwise the bytes
// are copied with AV_INPUT_BUFFER_PADDING_SIZE zero bytes appended, because libavcodec may read
// past the packet end.
void sendPacket(const uint8_t* data, size_t size) {
  State& s = *g_state.load();
  AVPacket* pkt = nullptr;
  std::vector<uint8_t> padded;
  if (data) {
    padded.assign(data, data + size);
    padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt = s.packet;
    pkt->data = padded.data();
    pkt->size = static_cast<int>(size);
  }
  int r;
  while ((r = avcodec_send_packet(s.ctx, pkt)) == AVERROR(EAGAIN)) receiveFrames();
  if (pkt) {
    // `padded` is freed on return, so the shared packet must not keep pointing into it.
    pkt->data = nullptr;
    pkt->size = 0;
  }
  // EOF is accepted because a packet sent after the flush reports it.
  if (r < 0 && r != AVERROR_EOF) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(r, text, sizeof(text));
    ref_error(text, 500);
  }
  // Frames decodable from this packet are written before the next packet is read.
  receiveFrames();
}

// Writes every frame the decoder still holds; once per run.
void ref_flush() {
  State& s = *g_state.load();
  if (s.flushed) return;
  s.flushed = true;
  sendPacket(nullptr, 0);
}

// ---- reading NAL units

int nextByte(State& s) {
  // chunkStart is taken before the read, so bytePosition stays correct. A read of 0 or less marks
  // the end for good.
  if (s.chunkPos >= s.chunkLength) {
    if (s.inputEnded) return -1;
    s.chunkStart = ref_position(s.input);
    s.chunkLength = ref_read(s.chunk.data(), kChunkSize, s.input);
    s.chunkPos = 0;
    if (s.chunkLength <= 0) {
      s.chunkLength = 0;
      s.inputEnded = true;
      return -1;
    }
  }
  return s.chunk[s.chunkPos++];
}

unsigned long long bytePosition(const State& s) { return s.chunkStart + static_cast<unsigned long long>(s.chunkPos); }

// Next unit (header byte first, escaped, trailing zeros dropped); false at the end of the stream.
bool readUnit(State& s, std::vector<uint8_t>& nal) {
  nal.clear();
  if (!s.atUnit) {
    int zeros = 0;
    while (true) {
      const int b = nextByte(s);
      if (b < 0) return false;
      if (b == 1 && zeros >= 2) break;
      zeros = b == 0 ? zeros + 1 : 0;
    }
  }
  s.atUnit = false;
  s.lastUnitPos = bytePosition(s);
  int zeros = 0;
  while (true) {
    const int b = nextByte(s);
    if (b < 0) break;
    // The zeros before this 01 were already pushed into the unit; the trim below removes them.
    if (b == 1 && zeros >= 2) {
      s.atUnit = true;
      break;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    // The check runs before each push, so a unit never exceeds kMaxNalSize bytes.
    if (nal.size() >= kMaxNalSize) ref_error("NAL unit larger than 8000000 bytes", 500);
    nal.push_back(static_cast<uint8_t>(b));
  }
  while (!nal.empty() && nal.back() == 0) nal.pop_back();
  // An empty unit before the end returns true with nothing in it, and read_new_slice skips it.
  // Only an empty unit at the end reports false.
  return !nal.empty() || !s.inputEnded;
}

void noteSps(State& s, const std::vector<uint8_t>& nal) {
  // The fields are read in SPS order only far enough to reach frame_mbs_only_flag. A parse error
  // or an out-of-range id or cycle leaves the entry at -1.
  const std::vector<uint8_t> rbsp = unescape(nal, nal.size());
  VDParser p(rbsp.data(), static_cast<unsigned>(rbsp.size()), nullptr);
  try {
    const uint32_t profile = p.u(8);
    p.u(16);
    const uint32_t id = p.ue();
    if (id > 31) return;
    // These profiles carry chroma format, bit depths and scaling lists before log2_max_frame_num.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
        profile == 135) {
      const uint32_t chromaFormat = p.ue();
      // separate_colour_plane_flag, present only for 4:4:4.
      if (chromaFormat == 3) p.u(1);
      // Luma and chroma bit depths, then qpprime_y_zero_transform_bypass_flag.
      p.ue();
      p.ue();
      p.u(1);
      // With a scaling matrix present, there are 8 list flags (12 for 4:4:4). The first six lists
      // have 16 entries and the rest have 64.
      if (p.u(1))
        for (int i = 0; i < (chromaFormat != 3 ? 8 : 12); ++i)
          if (p.u(1)) skipScalingList(p, i < 6 ? 16 : 64);
    }
    // log2_max_frame_num_minus4.
    p.ue();
    const uint32_t pocType = p.ue();
    if (pocType == 0) {
      // log2_max_pic_order_cnt_lsb_minus4.
      p.ue();
    } else if (pocType == 1) {
      // delta_pic_order_always_zero_flag, offset_for_non_ref_pic and
      // offset_for_top_to_bottom_field.
      p.u(1);
      p.se();
      p.se();
      const uint32_t cycle = p.ue();
      if (cycle > 255) return;
      for (uint32_t i = 0; i < cycle; ++i) p.se();
    }
    // max_num_ref_frames, gaps_in_frame_num_allowed_flag, and the width in macroblocks and height
    // in map units.
    p.ue();
    p.u(1);
    p.ue();
    p.ue();
    s.spsFrameMbsOnly[id] = static_cast<int>(p.u(1));
  } catch (const VDException&) {
    // libavcodec judges the set; the start rule only loses its halving.
  }
}

void notePps(State& s, const std::vector<uint8_t>& nal) {
  // The PPS id and SPS id are the first two fields, so 16 unescaped bytes are enough.
  const std::vector<uint8_t> rbsp = unescape(nal, 16);
  VDParser p(rbsp.data(), static_cast<unsigned>(rbsp.size()), nullptr);
  try {
    const uint32_t id = p.ue();
    const uint32_t sps = p.ue();
    if (id < 256 && sps < 32) s.ppsSps[id] = static_cast<int>(sps);
  } catch (const VDException&) {
  }
}

// Walks the SEI messages until the 0x80 trailing byte. Each 0xFF adds 255 to the type or size
// before the final byte, so FF 05 is type 260. Type 6 is a recovery point.
bool hasRecoveryPoint(const std::vector<uint8_t>& nal) {
  const std::vector<uint8_t> rbsp = unescape(nal, nal.size());
  size_t i = 0;
  while (i < rbsp.size() && rbsp[i] != 0x80) {
    uint32_t type = 0, size = 0;
    while (i < rbsp.size() && rbsp[i] == 0xFF) type += rbsp[i++];
    if (i >= rbsp.size()) break;
    type += rbsp[i++];
    while (i < rbsp.size() && rbsp[i] == 0xFF) size += rbsp[i++];
    if (i >= rbsp.size()) break;
    size += rbsp[i++];
    if (type == 6) return true;
    i += size;
  }
  return false;
}

// Reads units until the next slice of the current picture, the first slice of the next picture,
// or the end of the stream. Slices before the first IDR picture or recovery point are skipped.
SliceRead read_new_slice() {
  State& s = *g_state.load();
  // These counters cover only the units read in this call, since the previous slice.
  int delimiters = 0;
  bool sawSps = false, sawPps = false, sawRecovery = false;
  std::vector<uint8_t> nal;
  while (true) {
    if (!readUnit(s, nal)) {
      s.progressPos = s.lastUnitPos;
      return SliceRead::End;
    }
    if (nal.empty()) continue;
    // nal_unit_type is the low five bits of the header byte; 1 and 5 are slices, 5 being IDR.
    const int type = nal[0] & 31;
    if (type == 1 || type == 5) {
      s.progressPos = s.lastUnitPos;
      // first_mb_in_slice, slice_type and pic_parameter_set_id fit in 24 unescaped bytes. On a
      // parse error, firstMb stays 0 and no PPS is looked up.
      const std::vector<uint8_t> head = unescape(nal, 24);
      VDParser p(head.data(), static_cast<unsigned>(head.size()), nullptr);
      int firstMb = 0, pps = -1;
      try {
        firstMb = static_cast<int>(p.ue());
        p.ue();
        const uint32_t id = p.ue();
        pps = id < 256 ? static_cast<int>(id) : -1;
      } catch (const VDException&) {
      }
      // An SPS and a PPS before this slice mark a new start. Its access unit delimiters minus one
      // set the repeats: 3 delimiters give 2, or 1 when activeFrameMbsOnly (still set by the
      // earlier slice) is 0.
      const bool recovery = sawSps && sawPps;
      if (recovery) {
        int count = delimiters - 1;
        if (s.activeFrameMbsOnly == 0) count /= 2;
        s.repeatCount = count;
        if (count > 0) ref_printf("Repeating frame %i times\n", count);
      }
      if (!s.started) {
        // A skipped slice is dropped, but units read before it have already been appended to a
        // picture buffer.
        if (type != 5 && !recovery && !sawRecovery) continue;
        s.started = true;
        if (type != 5) ref_printf("Warning: Decoding does not start with an IDR picture.\n");
      }
      if (pps >= 0 && s.ppsSps[pps] >= 0) s.activeFrameMbsOnly = s.spsFrameMbsOnly[s.ppsSps[pps]];
      // The slice starts the next picture if an access unit opener came after the current slices,
      // or if its first macroblock does not advance.
      if (s.currentHasSlice && (s.intoNext || firstMb <= s.lastFirstMb)) {
        appendUnit(s.next, nal);
        s.nextHasSlice = true;
        s.nextFirstMb = firstMb;
        return SliceRead::NextPicture;
      }
      appendUnit(s.current, nal);
      s.currentHasSlice = true;
      s.lastFirstMb = firstMb;
      return SliceRead::Slice;
    }
    if (type == 9) ++delimiters;
    if (type == 7) {
      sawSps = true;
      noteSps(s, nal);
    }
    if (type == 8) {
      sawPps = true;
      notePps(s, nal);
    }
    if (type == 6 && hasRecoveryPoint(nal)) sawRecovery = true;
    // Units that open an access unit end the picture gathered so far.
    if (s.currentHasSlice && (type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18)))
      s.intoNext = true;
    // Filler data (type 12) is never passed on.
    if (type == 12) continue;
    appendUnit(s.intoNext ? s.next : s.current, nal);
  }
}

// Hands the gathered picture to libavcodec and starts gathering the next one.
void finishPicture() {
  State& s = *g_state.load();
  if (s.currentHasSlice) {
    ref_start_timer(2, "decode_slice");
    sendPacket(s.current.data(), s.current.size());
    ref_stop_timer(2);
    ++s.picturesSent;
  }
  s.current.swap(s.next);
  s.next.clear();
  // Units already read for the next picture become the current picture, along with their slice
  // state.
  s.currentHasSlice = s.nextHasSlice;
  s.lastFirstMb = s.nextFirstMb;
  s.nextHasSlice = false;
  s.nextFirstMb = -1;
  s.intoNext = false;
}

// The lines go through ref_fprintf, so they reach the logger, not stdout.
void printTimers() {
  for (int i = 0; i < VDLogger::kTimerCount; ++i) {
    int32_t count = 0, total = 0;
    const char* name = "";
    readTimerTable(i, &count, &total, &name);
    if (count > 0)
      ref_fprintf(stdout, "--- TIMER --- %s (%i) = %li (%li)\n", name, i, static_cast<long>(total),
                  static_cast<long>(count));
  }
}

// One picture; 1 at the end of the run, 2 when the next picture begins.
int ref_decode_picture() {
  State& s = *g_state.load();
  resetTimerTable();
  ref_start_timer(0, "Full");
  bool nextPicture = false;
  while (true) {
    if (nextPicture) {
      finishPicture();
      ref_stop_timer(0);
      printTimers();
      return 2;
    }
    // An abort sends the gathered picture first. `aborted` later turns a clean finish into
    // kRefAborted.
    if (ref_user_abort()) {
      finishPicture();
      ref_stop_timer(0);
      s.aborted = true;
      return 1;
    }
    ref_progress(s.progressPos, s.streamLength);
    const int limit = ref_frame_limit();
    // The limit counts pictures sent. With a limit of 3 and 3 sent, the run ends here, and the
    // picture gathered so far is never sent.
    if (limit >= 1 && s.picturesSent >= limit) {
      ref_stop_timer(0);
      printTimers();
      return 1;
    }
    ref_start_timer(1, "read_new_slice");
    const SliceRead r = read_new_slice();
    ref_stop_timer(1);
    if (r == SliceRead::End) {
      finishPicture();
      ref_stop_timer(0);
      printTimers();
      return 1;
    }
    nextPicture = r == SliceRead::NextPicture;
  }
}

void ref_open_bitstream(State& s) {
  s.streamLength = ref_default_length();
  const unsigned long long length = ref_length(s.input);
  // A length of 0 is taken as unknown, so the default from ref_default_length stays in place.
  if (length != 0) {
    s.streamLength = length;
    ref_printf("stat succeeded for input file\n");
  } else {
    ref_printf("stat failed for input file\n");
  }
  if (ref_open(s.input) == nullptr) ref_error("Cannot open Annex B ByteStream file", 500);
  // Only the low 32 bits of the length are printed.
  ref_printf("Determining file size - filesize is %li\n", static_cast<long>(static_cast<uint32_t>(s.streamLength)));
}

// The end-of-run sequence; false when writing the remaining frames failed.
bool ref_cleanup(State& s) {
  bool ok = true;
  ref_printf("Report\n");
  ref_printf("%i pictures decoded, %i frames written\n", s.picturesSent, s.framesWritten);
  ref_printf("Free Global Buffers\n");
  try {
    if (s.opened) ref_flush();
  } catch (const RefStop&) {
    ok = false;
  } catch (const VDException& e) {
    ref_printf("Exception decoding %s\n", e.getText());
    ok = false;
  }
  ref_printf("Closing Bit Stream File\n");
  ref_close(s.input);
  return ok;
}

// libavcodec's own lines of our context go to the reference logger.
void logCallback(void* avcl, int level, const char* format, va_list args) {
  State* s = g_state.load();
  if (s == nullptr || s->ctx == nullptr || (avcl != s->ctx && avcl != s->ctx->priv_data)) {
    av_log_default_callback(avcl, level, format, args);
    return;
  }
  if (level > av_log_get_level()) return;
  char text[kTextSize];
  std::vsnprintf(text, sizeof(text), format, args);
  ref_printf("%s", text);
}

struct Resources {
  State state;
  // The default callback is restored before g_state is cleared, so the callback stops being used
  // before the state goes away.
  ~Resources() {
    av_log_set_callback(av_log_default_callback);
    av_frame_free(&state.frame);
    av_packet_free(&state.packet);
    avcodec_free_context(&state.ctx);
    g_state = nullptr;
  }
};

}  // namespace

int ref_main(VDByteStream* input, VDByteStreamOut* output) {
  // The same thread may already hold this lock from decode().
  std::lock_guard<std::recursive_mutex> run(ref_run_lock());
  Resources res;
  State& s = res.state;
  g_state = &s;
  s.input = input;
  s.output = output;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  s.ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  // An allocation failure returns without any exception. Resources frees what was allocated.
  if (!s.ctx || !s.packet || !s.frame) return kRefFailed;
  s.chunk.resize(kChunkSize);
  try {
    if (output == nullptr) ref_error("Error open file (no output stream) ", 500);
    ref_open_bitstream(s);
    // One decoding thread, and AV_EF_EXPLODE so that bitstream errors are returned as failures
    // instead of being concealed.
    s.ctx->thread_count = 1;
    s.ctx->thread_type = 0;
    s.ctx->err_recognition |= AV_EF_EXPLODE;
    av_log_set_callback(logCallback);
    if (avcodec_open2(s.ctx, codec, nullptr) < 0) ref_error("Cannot initialise the decoder", 500);
    s.opened = true;
  } catch (const RefStop& stop) {
    throw VDException(stop.text.c_str());
  }
  int result = kRefFinished;
  try {
    // Pictures are decoded until ref_decode_picture returns 1 (end, abort or limit) or a stop is
    // thrown.
    while (ref_decode_picture() != 1) {
    }
  } catch (const RefStop& stop) {
    ref_printf("Exception decoding %s\n", stop.text.c_str());
    result = kRefFailed;
  } catch (const VDException& e) {
    ref_printf("Exception decoding %s\n", e.getText());
    result = kRefFailed;
  }
  // Cleanup runs after errors too, so frames held by the decoder are still written.
  if (!ref_cleanup(s)) result = kRefFailed;
  if (result == kRefFinished && s.aborted) result = kRefAborted;
  return result;
}
