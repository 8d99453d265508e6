#include "videotools/containers/VDEncoderLPCM.h"

#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDException.h"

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

VDFrame* VDEncoderLPCM::getInputFrame(VDAudioDesc& desc) {
  if (!group) {
    sampleRate = desc.sampleRate;
    if (sampleRate == 48000) {
      frequencyCode = 1;
      framesPerBlock = 240;
    } else if (sampleRate == 96000) {
      frequencyCode = 4;
      framesPerBlock = 480;
    } else {
      frequencyCode = 5;
      framesPerBlock = 960;
    }
    channelAssignment = 3;
    bits = desc.bitsPerSample;
    channels = desc.channels;
    bitsCode = bits == 16 ? 1 : bits == 20 ? 2 : bits == 24 ? 3 : 0;
    log("Audio Info: nChannels = %u", static_cast<unsigned>(channels));
    log("Audio Info: nBits = %u", static_cast<unsigned>(bits));
    log("Audio Info: nSampleFrequency = %u", static_cast<unsigned>(sampleRate));
    if (channels <= 0) throw VDConverterException("Audio Sample Type Not Implemented");
    group = new VDStandardAudioFrameGroup(bits, channels, false, true,
                                          static_cast<unsigned>(framesPerBlock), nullptr);
  }
  if (fillIndex >= framesPerBlock) writeBlock();
  return group->getFrame(static_cast<unsigned>(fillIndex++));
}

void VDEncoderLPCM::encode(VDFrame*, VDCodecDesc&) {
  if (group && fillIndex >= framesPerBlock) writeBlock();
}

void VDEncoderLPCM::writeBlock() {
  const int size = fillIndex * channels * bits / 8;
  if (size <= 0) return;
  const unsigned char header[4] = {
      static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size),
      static_cast<unsigned char>(channelAssignment << 4 | frequencyCode),
      static_cast<unsigned char>(bitsCode << 6)};
  output->writeBytes(4, header);
  output->writeBytes(size, group->getBuffer());
  blockCount++;
  fillIndex = 0;
}

void VDEncoderLPCM::finish(VDCodecDesc&) {
  if (group) writeBlock();
  VDByteStreamOut* out = output;
  output = nullptr;
  if (out) out->close();
}
