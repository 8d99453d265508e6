// Reads WAVE sample data in frames of one video frame's duration, at most two channels.
#include "videotools/containers/VDDecoderWAV.h"

#include <cstring>

#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDVideoDesc.h"

void VDDecoderWAV::start() {
  if (container == nullptr) throw VDException("WAV Decoder requires a container for audio information");
  container->audio_getInfo(audioDesc);
  VDVideoDesc video;
  container->video_getInfo(video);
  double fps = video.fps > 0 ? video.fps : 25.0;
  int channels = audioDesc.channels;
  int bits = audioDesc.bitsPerSample;
  double perFrame = audioDesc.sampleRate / fps;
  // The frame sizes below come from the file: keep them to the audio this reader handles.
  if (channels < 1 || channels > kMaxChannels || bits < 8 || bits > 32 || bits % 8 != 0 || audioDesc.sampleRate < 1 ||
      audioDesc.sampleRate > kMaxSampleRate || !(perFrame >= 1) || perFrame > kMaxSampleRate)
    throw VDException("WAV Decoder - audio format not supported");
  samplesPerFrame = static_cast<int32_t>(perFrame);
  // At most 384,000 x 8 x 4 bytes: far inside 32 bits.
  readSize = static_cast<int32_t>(int64_t{samplesPerFrame} * channels * bits / 8);
  outChannels = channels;
  if (channels > 2) {
    log("WAV Decoder - reducing channels to 2");
    outChannels = 2;
  }
  outSize = samplesPerFrame * outChannels * bits / 8;
  log("WAVDecoder:: nReadSize = %i, nOutSize = %i", readSize, outSize);
  frame.sampleCount = samplesPerFrame;
  frame.allocate(outSize);
  if (outChannels != channels) scratch.assign(readSize, 0);

  // Find "data": a byte that breaks the match restarts it from nothing.
  static const char kTag[4] = {'d', 'a', 't', 'a'};
  int matched = 0;
  while (matched < 4) {
    if (stream->isEOS()) throw VDException("WAV Header not found");
    unsigned char b = stream->readByte();
    matched = b == static_cast<unsigned char>(kTag[matched]) ? matched + 1 : 0;
  }
  unsigned char size[4];
  stream->readBytes(4, size);
}

VDFrameGroup* VDDecoderWAV::getNextFrame() {
  bool reduce = outChannels != audioDesc.channels;
  unsigned char* target = reduce ? scratch.data() : frame.buffer;
  int got = stream->readBytes(readSize, target);
  if (got < 1) {
    stream->close();
    return nullptr;
  }
  if (reduce) {
    int sampleBytes = audioDesc.bitsPerSample / 8;
    int inFrame = sampleBytes * audioDesc.channels;
    int outFrame = sampleBytes * outChannels;
    for (int f = 0; f < got / inFrame; f++) memcpy(frame.buffer + f * outFrame, scratch.data() + f * inFrame, outFrame);
  }
  framesDecoded++;
  return &frame;
}
