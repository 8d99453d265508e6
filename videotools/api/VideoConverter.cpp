// The conversion job: a clip's first video and audio streams, extracted on a
// thread of their own, multiplexed into an M2TS stream.
#include "videotools/api/VideoConverter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "videotools/api/BatchedPipeOut.h"
#include "videotools/api/IntermediateStream.h"
#include "videotools/api/VDExtractionThread.h"
#include "videotools/api/VDFactory.h"
#include "videotools/api/VideoConverterException.h"
#include "videotools/api/VideoReader.h"
#include "videotools/containers/VideoWriter.h"
#include "videotools/core/VDCodecDesc.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDMultiFileStream.h"
#include "videotools/core/VDPipeFile.h"
#include "videotools/core/VDPipeIn.h"
#include "videotools/core/VDPipeOut.h"

namespace {

void copyName(char* field, const char* name) {
  const char* text = name ? name : "";
  if (std::strlen(text) >= static_cast<size_t>(VideoConverter::kNameSize))
    throw VideoConverterException("File Name Too Long");
  std::snprintf(field, VideoConverter::kNameSize, "%s", text);
}

void removeQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Whatever ends the job, the extraction thread is stopped from waiting on a
// pipe and joined before the pipes and the demultiplexer go away.
class ThreadJoin {
 public:
  ThreadJoin(VDExtractionThread& thread, VDPipeFile& audio, VDPipeFile& video)
      : thread(thread), audio(audio), video(video) {}
  ~ThreadJoin() { finish(); }
  void finish() {
    if (!started) return;
    started = false;
    // With its reader gone a pipe drops what is written, so a blocked writer goes on.
    audio.setReaderOpen(false);
    video.setReaderOpen(false);
    thread.wait();
  }
  void start() {
    started = true;
    thread.start();
  }

 private:
  VDExtractionThread& thread;
  VDPipeFile& audio;
  VDPipeFile& video;
  bool started = false;
};

}  // namespace

VideoConverter::VideoConverter(const char* inputName, const char* outputName, VDLogger* sink) : VDLogging(sink) {
  copyName(inputFileName, inputName);
  copyName(outputFileName, outputName);
  inputType = getFileType(inputFileName);
}

void VideoConverter::convert() {
  VDMovieDesc desc;
  try {
    VideoReader reader(inputFileName, false, logger);
    reader.readInfo(desc);
  } catch (const VDException& e) {
    throw VideoConverterException(e.getText());
  }
  log("Convert: Video Info Read for %s", inputFileName);

  VDMultiFileStream files(VDMultiFileStream::kStreamingRingSize);
  files.addFile(inputFileName);
  const bool ac3 = desc.audio.codecId == VDCodecAC3;
  const std::string videoName = std::string(inputFileName) + ".mpv";
  const std::string audioName = std::string(inputFileName) + (ac3 ? ".mpa" : ".lpcm");
  VDPipeFile audioPipe(audioName.c_str(), false);
  VDPipeFile videoPipe(videoName.c_str(), false);
  // The extraction copies a stream a hundred bytes at a time; gathered, the
  // pipes see a lock and a wake-up per block. Blocks of about the same
  // playing time keep the writer from waiting on the one while the other runs
  // ahead.
  BatchedPipeOut audioOut(&audioPipe, kAudioBlock);
  BatchedPipeOut videoOut(&videoPipe, kVideoBlock);
  std::unique_ptr<VDMultiStream> multiStream(createMultiStream(inputType, &files, logger));
  VDExtractionThread thread(multiStream.get(), &files, &audioOut, &videoOut, logger);
  ThreadJoin join(thread, audioPipe, videoPipe);
  join.start();
  desc.audio.codecId = ac3 ? VDCodecAC3 : VDCodecLPCM;
  log("Audio Pipe - %s (%u)", audioPipe.getName(), 0u);
  log("Video Pipe - %s (%u)", videoPipe.getName(), 0u);

  bool intermediates = false, outputStarted = false;
  try {
    videoPipe.getPipeIn()->open();
    audioPipe.getPipeIn()->open();
    // The writer reads the streams as they come out of the pipes; the
    // intermediate files are written on the way, in the same pass.
    IntermediateStream videoIn(&videoPipe, videoName.c_str(), &thread);
    IntermediateStream audioIn(&audioPipe, audioName.c_str(), &thread);
    videoIn.setPartner(&audioIn);
    audioIn.setPartner(&videoIn);
    intermediates = true;
    videoIn.createFile();
    audioIn.createFile();
    VideoWriter writer(outputFileName);
    writer.setLogger(logger);
    videoIn.open();
    writer.addStream(&videoIn, desc.video);
    log("Added video stream");
    audioIn.open();
    writer.addStream(&audioIn, desc.audio);
    log("Added audio stream");
    outputStarted = true;
    writer.write();
    // The writer ends early on an abort and closes what it has.
    if (getUserAbort()) throw VideoConverterException("User Abort");
    // Whatever the writer left unread still belongs in the files.
    videoIn.finishWith(audioIn);
    videoIn.closeFile();
    audioIn.closeFile();
    log("Finished Reading");
    log("Finished writing video - waiting for conversion thread to finish");
    thread.wait();
    log("Finished conversion thread");
    if (thread.hasError()) {
      char text[Thread::kErrorSize];
      throw VideoConverterException(thread.getError(text));
    }
    videoIn.close();
    audioIn.close();
  } catch (...) {
    join.finish();
    if (outputStarted) removeQuietly(outputFileName);
    if (intermediates) {
      removeQuietly(videoName);
      removeQuietly(audioName);
    }
    // A stream that ended early because the extraction failed is the
    // extraction's failure: its text says what went wrong.
    if (thread.hasError()) {
      char text[Thread::kErrorSize];
      throw VideoConverterException(thread.getError(text));
    }
    try {
      throw;
    } catch (const VDException& e) {
      throw VideoConverterException(e.getText());
    } catch (...) {
      throw VideoConverterException("Unknown Exception Caught in Video Converter");
    }
  }
}
