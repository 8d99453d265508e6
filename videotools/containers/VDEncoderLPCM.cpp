// Writes frame groups as HDMV LPCM blocks of 5 milliseconds with their headers.
#include "videotools/containers/VDEncoderLPCM.h"

#include <cstring>

#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDException.h"

// The stream is borrowed: this class opens and closes it but never deletes it.
VDEncoderLPCM::VDEncoderLPCM(VDByteStreamOut* out) : output(out) {}

VDEncoderLPCM::~VDEncoderLPCM() {
  delete group;
  if (output) {
    try {
      output->close();
    } catch (const VDException&) {
      // finish() closes and reports; a destructor has no one to tell.
    }
  }
}

void VDEncoderLPCM::start() { output->open(); }

// The first call fixes the format from desc and sizes the group to one 5 ms block (48,000 Hz gives
// 240 frames). Each call then hands out the next frame slot of that group, so the caller's samples
// land straight in the block buffer.
VDFrame* VDEncoderLPCM::getInputFrame(VDAudioDesc& desc) {
  if (!group) {
    sampleRate = desc.sampleRate;
    if (sampleRate == 48000) {
      frequencyCode = 1;
      framesPerBlock = 240;
    } else if (sampleRate == 96000) {
      frequencyCode = 4;
      framesPerBlock = 480;
    } else if (sampleRate == 192000) {
      frequencyCode = 5;
      framesPerBlock = 960;
    } else {
      // The block header has no code for any other rate.
      throw VDConverterException("LPCM Sample Rate Not Implemented");
    }
    bits = desc.bitsPerSample;
    channels = desc.channels;
    channelAssignment = assignmentOf(channels);
    bitsCode = bits == 16 ? 1 : bits == 20 ? 2 : bits == 24 ? 3 : 0;
    log("Audio Info: nChannels = %u", static_cast<unsigned>(channels));
    log("Audio Info: nBits = %u", static_cast<unsigned>(bits));
    log("Audio Info: nSampleFrequency = %u", static_cast<unsigned>(sampleRate));
    if (channelAssignment == 0) throw VDConverterException("Audio Sample Type Not Implemented");
    group = new VDStandardAudioFrameGroup(bits, channels, false, true,
                                          static_cast<unsigned>(framesPerBlock), nullptr);
  }
  // A full group is written out before slot 0 is handed out again.
  if (fillIndex >= framesPerBlock) writeBlock();
  return group->getFrame(static_cast<unsigned>(fillIndex++));
}

// The samples are already in the group, so encoding only flushes a block that has filled.
void VDEncoderLPCM::encode(VDFrame*, VDCodecDesc&) {
  if (group && fillIndex >= framesPerBlock) writeBlock();
}

// Indexed by channel count: 2 gives 3, 6 gives 9 and 8 gives 11, while 0 or more than 8 give 0.
int VDEncoderLPCM::assignmentOf(int channels) {
  // mono, stereo, 3/0, 2/2, 3/2, 3/2+LFE, 3/4, 3/4+LFE
  static constexpr int kAssignments[9] = {0, 1, 3, 4, 7, 8, 9, 10, 11};
  return channels > 0 && channels <= 8 ? kAssignments[channels] : 0;
}

void VDEncoderLPCM::writeBlock() {
  // Odd channel counts are stored with one more, silent, channel.
  const int stored = channels + (channels & 1);
  // Counts only filled frames, so a short last block is smaller and an empty one writes nothing.
  const int size = fillIndex * stored * bits / 8;
  if (size <= 0) return;
  // The header holds the big-endian payload size, then the assignment in the high nibble with the
  // rate code below it, then the width code in the top two bits. For 48 kHz 16-bit stereo with 240
  // frames the size is 960 bytes and the header is 03 C0 31 40.
  const unsigned char header[4] = {
      static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size),
      static_cast<unsigned char>(channelAssignment << 4 | frequencyCode),
      static_cast<unsigned char>(bitsCode << 6)};
  output->writeBytes(4, header);
  if (stored == channels) {
    output->writeBytes(size, group->getBuffer());
  } else {
    const int frameBytes = channels * bits / 8;
    const int storedBytes = stored * bits / 8;
    // The zero fill leaves the extra channel silent; with 3 channels at 16 bits, each 6-byte frame
    // goes into an 8-byte slot.
    padded.assign(static_cast<size_t>(size), 0);
    for (int i = 0; i < fillIndex; ++i)
      std::memcpy(padded.data() + i * storedBytes, group->getBuffer() + i * frameBytes, static_cast<size_t>(frameBytes));
    output->writeBytes(size, padded.data());
  }
  blockCount++;
  fillIndex = 0;
}

void VDEncoderLPCM::finish(VDCodecDesc&) {
  // Writes the partial last block. The output is cleared before it is closed, so the destructor
  // never closes it a second time.
  if (group) writeBlock();
  VDByteStreamOut* out = output;
  output = nullptr;
  if (out) out->close();
}
