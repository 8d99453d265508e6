// Fuzz entry: the transport-stream demultiplexer with the stream-information processors of the
// clip reader (H.264, AC-3 or LPCM) on the calling thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/containers/MemoryByteStream.h"
#include "videotools/containers/AudioInfoProcessor.h"
#include "videotools/containers/AudioInfoProcessorLPCM.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/VideoInfoProcessor.h"

// As in the other entries, a VDException from any stage ends the run without counting as a
// failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryByteStream stream(std::vector<uint8_t>(data, data + size));
  try {
    VDMultiStreamMTS demux(&stream, nullptr);
    demux.initialise();
    VDMovieDesc movie;
    VideoInfoProcessor video(&demux, &movie.video, nullptr);
    AudioInfoProcessor ac3(&demux, &movie.audio, nullptr);
    AudioInfoProcessorLPCM lpcm(&demux, &movie.audio, nullptr);
    // Only the first video stream and the first audio stream get a processor; further streams of
    // either kind are demultiplexed with none attached.
    if (demux.getVideoStreamCount() > 0) demux.setProcessor(demux.getVideoStreamIndex(0), &video);
    if (demux.getAudioStreamCount() > 0) {
      int codec = demux.getAudioCodec(0);
      // Codec 2 gets the AC-3 processor and codec 4 the LPCM one; any other audio codec leaves the
      // stream without a processor.
      if (codec == 2) demux.setProcessor(demux.getAudioStreamIndex(0), &ac3);
      if (codec == 4) demux.setProcessor(demux.getAudioStreamIndex(0), &lpcm);
    }
    demux.process(true);
    // The processors were handed parts of movie, and the description is read only after process,
    // so both ways of filling movie run.
    demux.getMovieDesc(movie);
  } catch (const VDException&) {
  }
  return 0;
}
