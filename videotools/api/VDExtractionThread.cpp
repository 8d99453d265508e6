// Extracts a clip's first video and audio streams into the conversion job's pipes.
#include "videotools/api/VDExtractionThread.h"

#include <memory>

#include "videotools/api/VDFactory.h"
#include "videotools/api/VideoReaderException.h"
#include "videotools/core/VDException.h"

VDExtractionThread::VDExtractionThread(VDMultiStream* ms, VDByteStream* in, VDByteStreamOut* audio,
                                       VDByteStreamOut* video, VDLogger* logger)
    : VDLogging(logger), multiStream(ms), input(in), audioOut(audio), videoOut(video) {}

namespace {
// Close errors are swallowed so that the error already being handled is the one reported.
void closeQuietly(VDByteStream* stream) {
  try {
    stream->close();
  } catch (const VDException&) {
  }
}
}  // namespace

// A failed open or initialise closes the input and rethrows its text as a VideoReaderException.
void VDExtractionThread::openInput() {
  try {
    input->open();
    multiStream->initialise();
  } catch (const VDException& e) {
    closeQuietly(input);
    throw VideoReaderException(e.getText());
  }
}

void VDExtractionThread::execute() {
  openInput();
  try {
    const int videoIndex = multiStream->getVideoStreamIndex(0);
    const int audioIndex = multiStream->getAudioStreamIndex(0);
    const int videoCodec = multiStream->getVideoCodec(0);
    const int audioCodec = multiStream->getAudioCodec(0);
    // The factory throws for an unsupported codec, so that fails the whole extraction through the
    // catch below.
    std::unique_ptr<VDStreamProcessor> video(createExtractionProcessor(videoCodec, multiStream, videoOut, logger));
    std::unique_ptr<VDStreamProcessor> audio(createExtractionProcessor(audioCodec, multiStream, audioOut, logger));
    if (video) multiStream->setProcessor(videoIndex, video.get());
    if (audio) multiStream->setProcessor(audioIndex, audio.get());
    multiStream->process(false);
    // Processors are detached before reset() destroys them, so the demultiplexer keeps no pointer
    // to a deleted processor.
    if (video) multiStream->setProcessor(videoIndex, nullptr);
    if (audio) multiStream->setProcessor(audioIndex, nullptr);
    video.reset();
    audio.reset();
    // On success the input is closed with errors reported. On failure the catch closes it quietly.
    input->close();
  } catch (const VDException& e) {
    closeQuietly(input);
    throw VideoReaderException(e.getText());
  }
  // These lines are logged only when processing and closing both succeeded.
  log("Extraction Complete");
  log("Video File: %s", videoOut->getName());
  log("Audio File: %s", audioOut->getName());
}
