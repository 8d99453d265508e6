/*
 * Decodes the first audio track of a QuickTime movie with VDDecoderADPCM alone. The file stream is
 * opened and handed to VDMultiStreamQT, and the demultiplexer is initialised before the decoder
 * takes its audio stream. Frames are then drained group by group into one byte vector.
 */
#pragma once
// A movie's IMA ADPCM track decoded by our decoder alone, as interleaved s16le.
#include <string>
#include <vector>

#include "videotools/containers/VDDecoderADPCM.h"
#include "videotools/containers/VDMultiStreamQT.h"
#include "videotools/containers/VDStandardAudioFrame.h"
#include "videotools/core/VDFileStream.h"

namespace convertertest {

inline std::vector<uint8_t> adpcmDecodedDirectly(const std::string& movie) {
  VDFileStream in(movie.c_str(), false);
  in.open();
  VDMultiStreamQT demux(&in, nullptr);
  demux.initialise();
  VDDecoderADPCM decoder;
  decoder.init(demux.getStream(demux.getAudioStreamIndex(0)), &demux);
  std::vector<uint8_t> samples;
  while (VDFrameGroup* group = decoder.getNextFrame()) {
    for (unsigned i = 0; i < group->getFrameCount(); ++i) {
      auto* frame = static_cast<VDStandardAudioFrame*>(group->getFrame(i));
      // Copies 2 bytes per channel from each frame, one 16-bit sample for each channel, so the
      // output interleaves channels frame by frame.
      samples.insert(samples.end(), frame->data, frame->data + 2 * frame->channels);
    }
  }
  return samples;
}

}  // namespace convertertest
