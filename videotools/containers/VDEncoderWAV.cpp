// Writes 16-bit PCM as a WAVE file, its header sizes patched at the end.
#include "videotools/containers/VDEncoderWAV.h"

#include <cstdio>
#include <cstring>

#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStreamOut.h"

namespace {

// Writes the low width bytes of value, least significant first: 48,000 in 4 bytes gives 80 BB 00
// 00.
void putLittle(unsigned char* at, uint32_t value, int width) {
  for (int i = 0; i < width; i++) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

VDEncoderWAV::VDEncoderWAV(VDByteStreamOut* out) : output(out) {}

// Closes only when finish has not run, and drops any error on close; the output itself is not
// deleted here.
VDEncoderWAV::~VDEncoderWAV() {
  if (outputOpen) {
    try {
      output->close();
    } catch (const VDException&) {
    }
  }
  delete inputFrame;
}

// Fixed 44-byte PCM layout: a 16-byte fmt chunk, format 1 and 16-bit samples, so the byte rate is
// rate x 2 x channels and the block align is 2 x channels. For 48,000 Hz stereo these are 192,000
// and 4.
void VDEncoderWAV::makeHeader(unsigned char* header, int channelCount, int rate, uint32_t riffSize, uint32_t dataSize) {
  memcpy(header, "RIFF", 4);
  putLittle(header + 4, riffSize, 4);
  memcpy(header + 8, "WAVEfmt ", 8);
  putLittle(header + 16, 16, 4);
  putLittle(header + 20, 1, 2);
  putLittle(header + 22, static_cast<uint32_t>(channelCount), 2);
  putLittle(header + 24, static_cast<uint32_t>(rate), 4);
  putLittle(header + 28, static_cast<uint32_t>(rate) * 2u * static_cast<uint32_t>(channelCount), 4);
  putLittle(header + 32, static_cast<uint32_t>(2 * channelCount), 2);
  putLittle(header + 34, 16, 2);
  memcpy(header + 36, "data", 4);
  putLittle(header + 40, dataSize, 4);
}

// Container values override the defaults of 2 channels at 48,000 Hz. The header goes out with
// placeholder sizes, and the byte count starts at zero.
void VDEncoderWAV::start() {
  if (container != nullptr) {
    VDAudioDesc desc;
    container->audio_getInfo(desc);
    if (desc.channels > 0) channels = desc.channels;
    if (desc.sampleRate > 0) sampleRate = desc.sampleRate;
  }
  output->open();
  outputOpen = true;
  unsigned char header[44];
  makeHeader(header, channels, sampleRate, kRiffSizePlaceholder, kDataSizePlaceholder);
  output->writeBytes(44, header);
  dataBytes = 0;
}

// One frame holding one sample per channel is made on the first call and then reused. Its channel
// count and rate may replace the ones in the header written by start; the header patched at the
// end carries the new values.
VDFrame* VDEncoderWAV::getInputFrame(VDAudioDesc& desc) {
  if (inputFrame == nullptr) {
    log("Audio Info: nChannels = %u", static_cast<unsigned>(desc.channels));
    log("Audio Info: nBits = %u", static_cast<unsigned>(desc.bitsPerSample));
    log("Audio Info: nSampleFrequency = %u", static_cast<unsigned>(desc.sampleRate));
    // A transport stream states no channel count for LPCM; the decoder knows
    // it from the first block. The header is made exact at the end.
    if (desc.channels > 0) channels = desc.channels;
    if (desc.sampleRate > 0) sampleRate = desc.sampleRate;
    sampleBuffer.assign(2 * channels, 0);
    inputFrame = new VDStandardAudioFrame(16, channels, true, true, sampleBuffer.data());
  }
  return inputFrame;
}

void VDEncoderWAV::encode(VDFrame* frame, VDCodecDesc&) {
  auto* audio = dynamic_cast<VDStandardAudioFrame*>(frame);
  if (audio == nullptr || audio->bits != 16) throw VDException("WAV encoder needs 16-bit audio frames");
  // A frame with fewer channels than the file is padded with silence.
  int own = 2 * audio->channels;
  int want = 2 * channels;
  unsigned char out[512] = {0};
  memcpy(out, audio->data, own < want ? own : want);
  output->writeBytes(want, out);
  dataBytes += static_cast<uint64_t>(want);
}

void VDEncoderWAV::finish(VDCodecDesc&) {
  if (!outputOpen) return;
  // The flag is cleared first so the destructor does not close again, and the output is closed
  // before the file is reopened by name.
  outputOpen = false;
  output->close();
  patchSizes();
}

void VDEncoderWAV::patchSizes() {
  // Only a plain file can be reopened; pipes keep the placeholders.
  auto* file = dynamic_cast<VDFileStreamOut*>(output);
  if (file == nullptr) return;
  // Capped so that the RIFF size, which is 36 more, still fits in 32 bits.
  uint32_t dataSize = dataBytes > 0xFFFFFFFFULL - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes);
  unsigned char header[44];
  makeHeader(header, channels, sampleRate, dataSize + 36, dataSize);
  // Overwrites the first 44 bytes in place and keeps the samples that follow them.
  FILE* handle = fopen(file->getName(), "r+b");
  if (handle == nullptr) throw VDStreamException("Can't update WAV header");
  bool ok = fwrite(header, 1, sizeof header, handle) == sizeof header;
  // A buffered write may only show its error at close, so a failed close counts as a failure too.
  if (fclose(handle) != 0) ok = false;
  if (!ok) throw VDStreamException("Can't update WAV header");
}
