// Reads the information and the pictures of movies the toolkit has no reader for, through libavformat.
#include "taskmanager/helper/AvMovieReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "videotools/api/VDJpegImage.h"
#include "videotools/api/VDThumbnailH264.h"
#include "videotools/core/VDException.h"

namespace {

// Pictures beyond this are refused rather than sampled.
constexpr int kMaxSide = 16384;

// snprintf cuts the text to fit and always ends it with a terminator, so a long codec name is
// truncated rather than overflowing the record's field.
void copyText(char* out, size_t size, const std::string& text) {
  std::snprintf(out, size, "%s", text.c_str());
}

// The four-character code the file names its codec by, else the library's name for it.
std::string codecName(const AVCodecParameters* p) {
  char tag[5];
  // A tag of 0 counts as no tag. A tag with any byte that is not printable also falls back to the
  // library's codec name.
  bool printable = p->codec_tag != 0;
  for (int i = 0; i < 4; ++i) {
    // The low byte comes first, so the characters appear in the order the file stores them.
    tag[i] = static_cast<char>((p->codec_tag >> (8 * i)) & 0xFF);
    if (!std::isprint(static_cast<unsigned char>(tag[i]))) printable = false;
  }
  tag[4] = 0;
  return printable ? std::string(tag) : std::string(avcodec_get_name(p->codec_id));
}

int32_t clampToInt32(double value) {
  // Zero, negative values and NaN all give 0, because NaN fails the comparison.
  if (!(value > 0)) return 0;
  return value >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(value);
}

double streamSeconds(const AVFormatContext* format, const AVStream* s) {
  // The stream's own duration is counted in its time base, for example 90000 ticks at 1/90000 give
  // 1 s. Otherwise the container's duration in AV_TIME_BASE units is used.
  if (s->duration > 0) return s->duration * av_q2d(s->time_base);
  if (format->duration > 0) return format->duration / static_cast<double>(AV_TIME_BASE);
  return 0;
}

// Full-range pictures (JPEG) in the studio range the toolkit's colour equations expect.
unsigned char studioLuma(unsigned char y) { return static_cast<unsigned char>(16 + y * 219 / 255); }
// Luma 0 to 255 maps to 16 to 235. Chroma 0 maps to 16 and 255 to 239, and 128 stays at 128.
unsigned char studioChroma(unsigned char c) { return static_cast<unsigned char>(128 + (c - 128) * 224 / 255); }

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

}  // namespace

AvMovieReader::AvMovieReader(const char* fileName, VDLogger* sink) : VDLogging(sink) {
  // Local files only: a name such as "tcp://..." or a playlist must never make the helper reach out.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&format, fileName, nullptr, &options);
  av_dict_free(&options);
  // When opening fails, libavformat frees the context and leaves format null.
  if (opened < 0) throw VDException("Cannot open movie");
  if (avformat_find_stream_info(format, nullptr) < 0) {
    // The destructor never runs after a constructor throws, so the opened input is closed here.
    avformat_close_input(&format);
    throw VDException("Cannot read movie information");
  }
}

AvMovieReader::~AvMovieReader() { avformat_close_input(&format); }

int AvMovieReader::videoStream() const {
  return av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
}

void AvMovieReader::readInfo(VDVideoInfo& info) {
  info = VDVideoInfo();
  // Slot 0 is video and slot 1 is audio, and both are always counted. A missing stream leaves its
  // slot as the default record.
  info.nCodecs = 2;
  // Both times are in AV_TIME_BASE microseconds, so dividing by 1000 gives milliseconds.
  if (format->start_time != AV_NOPTS_VALUE) info.start_time = clampToInt32(format->start_time / 1000.0);
  if (format->duration > 0) info.duration = clampToInt32(format->duration / 1000.0);
  info.bit_rate = clampToInt32(static_cast<double>(format->bit_rate));
  int64_t size = format->pb ? avio_size(format->pb) : 0;
  // avio_size answers a negative value when the size is unknown, and that becomes 0.
  info.file_size = size > 0 ? static_cast<uint64_t>(size) : 0;

  int v = videoStream();
  if (v >= 0) {
    const AVStream* s = format->streams[v];
    const AVCodecParameters* p = s->codecpar;
    VDCodecInfo& c = info.codecs[0];
    copyText(c.codecName, sizeof c.codecName, codecName(p));
    copyText(c.codecType, sizeof c.codecType, "Video");
    c.width = p->width;
    c.height = p->height;
    c.bit_rate = clampToInt32(static_cast<double>(p->bit_rate));
    AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    c.fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    double seconds = streamSeconds(format, s);
    c.duration = clampToInt32(seconds * 1000.0);
    // Without a frame count in the file, the count is estimated. For example, 10 s at 25 fps gives
    // 250.
    c.nFrames = s->nb_frames > 0 ? clampToInt32(static_cast<double>(s->nb_frames)) : clampToInt32(seconds * c.fps);
    c.intelaced = p->field_order != AV_FIELD_UNKNOWN && p->field_order != AV_FIELD_PROGRESSIVE;
    if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0) {
      c.aspect_ratio_width = p->sample_aspect_ratio.num;
      c.aspect_ratio_height = p->sample_aspect_ratio.den;
    }
  }
  int a = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (a >= 0) {
    const AVStream* s = format->streams[a];
    const AVCodecParameters* p = s->codecpar;
    VDCodecInfo& c = info.codecs[1];
    copyText(c.codecName, sizeof c.codecName, codecName(p));
    copyText(c.codecType, sizeof c.codecType, "Audio");
    c.channels = p->ch_layout.nb_channels;
    c.sample_rate = p->sample_rate;
    c.bit_rate = clampToInt32(static_cast<double>(p->bit_rate));
    double seconds = streamSeconds(format, s);
    c.duration = clampToInt32(seconds * 1000.0);
    // For audio the frames are samples, so 10 s at 48000 Hz gives 480000.
    c.nFrames = clampToInt32(seconds * p->sample_rate);
  }
}

int AvMovieReader::writeImages(const char* imageName, int width, int height, int intervalMs, int count) {
  int v = videoStream();
  if (v < 0) throw VDException("No video stream");
  AVStream* stream = format->streams[v];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) throw VDException("Unsupported video codec");
  std::unique_ptr<AVCodecContext, CodecContextFree> decoder(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!decoder || !packet || !frame) throw VDException("Out of memory");
  if (avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) throw VDException("Unsupported video codec");
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) throw VDException("Unsupported video codec");

  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  // A missing frame rate is taken as 25 fps for the step.
  const int step = VDThumbnailH264::stepOf(rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0, false, intervalMs);
  int written = 0;
  long long seen = -1, target = 0;
  bool done = false;

  // Each decoded frame raises seen, counting from 0. Only frames at target are written, and target
  // then moves past seen. With a step of 25, frames 0, 25, 50 and so on are kept.
  auto take = [&](const AVFrame* f) {
    ++seen;
    if (seen < target) return;
    while (target <= seen) target += step;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const bool gray = d && d->nb_components == 1;
    // Only planar 8-bit YUV, or 8-bit gray, can be read below. Packed, RGB, palette and big-endian
    // layouts are refused, because the pixel loop reads one byte per sample from separate planes.
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE)) ||
        !(d->flags & AV_PIX_FMT_FLAG_PLANAR || gray) || d->comp[0].depth != 8) {
      throw VDException("Unsupported picture format");
    }
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide) {
      throw VDException("Unsupported picture size");
    }
    const bool full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
                      f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
    // A width or height of 0 or less keeps the frame's own size.
    const int w = width > 0 ? width : f->width, h = height > 0 ? height : f->height;
    VDJpegImage image(w, h);
    if (!image.isAllocated()) throw VDException("Out of memory");
    for (int y = 0; y < h; ++y) {
      // Scaling takes the nearest sample. For example, 1080 rows sampled to 90 take source row 12
      // for row 1.
      const int sy = static_cast<int>(static_cast<long long>(y) * f->height / h);
      for (int x = 0; x < w; ++x) {
        const int sx = static_cast<int>(static_cast<long long>(x) * f->width / w);
        unsigned char Y = f->data[0][static_cast<ptrdiff_t>(sy) * f->linesize[0] + sx];
        unsigned char Cb = 128, Cr = 128;
        if (!gray) {
          // Chroma planes are subsampled, so coordinates shift by the format's factor. In 4:2:0
          // (shift 1), pixel 101 reads chroma 50.
          const ptrdiff_t cy = sy >> d->log2_chroma_h, cx = sx >> d->log2_chroma_w;
          Cb = f->data[1][cy * f->linesize[1] + cx];
          Cr = f->data[2][cy * f->linesize[2] + cx];
        }
        if (full) {
          Y = studioLuma(Y);
          Cb = studioChroma(Cb);
          Cr = studioChroma(Cr);
        }
        // Source row y is stored as image row h - 1 - y, so the rows are written in reverse order.
        image.setPixelYUV(static_cast<unsigned>(x), static_cast<unsigned>(h - 1 - y), Y, Cb, Cr);
      }
    }
    const std::string file =
        intervalMs == 0 ? std::string(imageName) : VDThumbnailH264::imageName(imageName, written + 1, false);
    if (image.saveJPEG(file.c_str())) {
      ++written;
    } else {
      log("Cannot write image %s", file.c_str());
    }
    // A count of 0 or less sets no limit, and decoding then runs to the end of the movie.
    if (count > 0 && written >= count) done = true;
  };

  auto drain = [&] {
    while (!done && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      take(frame.get());
      av_frame_unref(frame.get());
    }
  };
  // Only packets of the chosen video stream reach the decoder. Every packet is unreferenced,
  // whichever stream it belongs to.
  while (!done && !getUserAbort() && av_read_frame(format, packet.get()) >= 0) {
    if (packet->stream_index == v && avcodec_send_packet(decoder.get(), packet.get()) >= 0) drain();
    av_packet_unref(packet.get());
  }
  // A null packet puts the decoder into draining, so frames it still holds after the last packet
  // are written too.
  if (!done && avcodec_send_packet(decoder.get(), nullptr) >= 0) drain();
  return written;
}
