// Decodes a whole Annex B clip with libavcodec into frames in output order, for comparisons.
#include "support/h264/ReferenceDecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fstream>

namespace h264test {

std::vector<uint8_t> YuvFrame::bytes() const {
  // Planes are joined Y, then U, then V, the layout of a raw yuv420p frame.
  std::vector<uint8_t> out(y);
  out.insert(out.end(), u.begin(), u.end());
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

namespace {

void take(AVFrame* f, std::vector<YuvFrame>& out) {
  YuvFrame yf;
  yf.width = f->width;
  yf.height = f->height;
  // Copies only the w visible bytes of each row, dropping the linesize padding.
  auto copy = [&](int plane, int w, int h, std::vector<uint8_t>& dst) {
    dst.resize(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
      std::copy(f->data[plane] + r * f->linesize[plane], f->data[plane] + r * f->linesize[plane] + w,
                dst.begin() + static_cast<size_t>(r) * w);
  };
  copy(0, f->width, f->height, yf.y);
  // Chroma planes are half the luma size rounded up, so a 1919x1081 frame has 960x541 chroma; this
  // layout assumes 4:2:0 output.
  copy(1, (f->width + 1) / 2, (f->height + 1) / 2, yf.u);
  copy(2, (f->width + 1) / 2, (f->height + 1) / 2, yf.v);
  out.push_back(std::move(yf));
}

}  // namespace

std::vector<YuvFrame> referenceDecode(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  // libavcodec needs zeroed padding after the input, so the buffer grows by that much while size
  // keeps the real length.
  data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const size_t size = data.size() - AV_INPUT_BUFFER_PADDING_SIZE;
  std::vector<YuvFrame> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // One thread and the bit-exact flag keep the output repeatable between runs.
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_BITEXACT;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // If the decoder fails to open, nothing is decoded and the result is empty.
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    const uint8_t* p = data.data();
    size_t left = size;
    bool flushing = false;
    while (true) {
      uint8_t* outData = nullptr;
      int outSize = 0;
      // Once the input is used up, calls with no data make the parser hand out its last access
      // unit.
      const int used = av_parser_parse2(parser, ctx, &outData, &outSize, flushing ? nullptr : p,
                                        flushing ? 0 : static_cast<int>(left), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (!flushing) {
        p += used;
        left -= used;
      }
      if (outSize > 0) {
        pkt->data = outData;
        pkt->size = outSize;
        // Every frame ready after each packet is taken at once.
        if (avcodec_send_packet(ctx, pkt) == 0)
          while (avcodec_receive_frame(ctx, frame) == 0) take(frame, out);
      }
      // The loop ends after a flushing call yields nothing, and flushing starts only when all
      // input has been consumed.
      if (flushing && outSize == 0) break;
      if (left == 0) flushing = true;
    }
    // A null packet drains the frames still held back for reordering.
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) == 0) take(frame, out);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  av_parser_close(parser);
  return out;
}

}  // namespace h264test
