// The conversion job: a clip's first video and audio streams, extracted on a
// thread of their own, multiplexed into an M2TS stream.
#include "videotools/api/VideoConverter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "videotools/api/VDExtractionThread.h"
#include "videotools/api/VDFactory.h"
#include "videotools/api/VideoConverterException.h"
#include "videotools/api/VideoReader.h"
#include "videotools/containers/VideoWriter.h"
#include "videotools/core/VDCodecDesc.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDFileStreamOut.h"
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
  ~ThreadJoin() {
    if (!started) return;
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

  VDMultiFileStream files;
  files.addFile(inputFileName);
  const bool ac3 = desc.audio.codecId == VDCodecAC3;
  const std::string videoName = std::string(inputFileName) + ".mpv";
  const std::string audioName = std::string(inputFileName) + (ac3 ? ".mpa" : ".lpcm");
  VDPipeFile audioPipe(audioName.c_str(), false);
  VDPipeFile videoPipe(videoName.c_str(), false);
  std::unique_ptr<VDMultiStream> multiStream(createMultiStream(inputType, &files, logger));
  VDExtractionThread thread(multiStream.get(), &files, audioPipe.getPipeOut(), videoPipe.getPipeOut(), logger);
  ThreadJoin join(thread, audioPipe, videoPipe);
  join.start();
  desc.audio.codecId = ac3 ? VDCodecAC3 : VDCodecLPCM;
  log("Audio Pipe - %s (%u)", audioPipe.getName(), 0u);
  log("Video Pipe - %s (%u)", videoPipe.getName(), 0u);

  bool intermediates = false, outputStarted = false;
  try {
    videoPipe.getPipeIn()->open();
    audioPipe.getPipeIn()->open();
    VDFileStreamOut videoFile(videoName.c_str());
    VDFileStreamOut audioFile(audioName.c_str());
    intermediates = true;
    videoFile.open();
    audioFile.open();
    drainPipes(videoPipe, videoFile, audioPipe, audioFile, thread);
    videoFile.close();
    audioFile.close();
    log("Finished Reading");

    VDFileStream videoIn(videoName.c_str(), false);
    VDFileStream audioIn(audioName.c_str(), false);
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
    if (outputStarted) removeQuietly(outputFileName);
    if (intermediates) {
      removeQuietly(videoName);
      removeQuietly(audioName);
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

void VideoConverter::drainPipes(VDPipeFile& videoPipe, VDByteStreamOut& videoFile, VDPipeFile& audioPipe,
                                VDByteStreamOut& audioFile, VDExtractionThread& thread) {
  std::vector<unsigned char> block(kCopyBlock);
  VDPipeFile* pipes[2] = {&videoPipe, &audioPipe};
  VDByteStreamOut* outs[2] = {&videoFile, &audioFile};
  bool done[2] = {false, false};
  bool threadEnded = false;
  int turn = 0;
  // One block from each pipe in turn, so that neither writer waits for long
  // on a full pipe while the other is being copied.
  while (!done[0] || !done[1]) {
    bool moved = false;
    for (int i = 0; i < 2; ++i) {
      if (done[i]) continue;
      const int n = pipes[i]->readAvailable(kCopyBlock, block.data(), 0);
      if (n > 0) {
        outs[i]->writeBytes(n, block.data());
        moved = true;
      } else if (pipes[i]->isEOS()) {
        pipes[i]->getPipeIn()->close();
        done[i] = true;
      }
    }
    if (moved) continue;
    if (getUserAbort()) throw VideoConverterException("User Abort");
    if (threadEnded) break;  // a full pass after its end found nothing more
    if (thread.isFinished()) {
      if (thread.hasError()) {
        char text[Thread::kErrorSize];
        throw VideoConverterException(thread.getError(text));
      }
      threadEnded = true;
      continue;
    }
    // Idle: wait on one of the open pipes, taking turns.
    const int i = done[turn] ? 1 - turn : turn;
    turn = 1 - turn;
    const int n = pipes[i]->readAvailable(kCopyBlock, block.data(), kIdleWaitMs);
    if (n > 0) outs[i]->writeBytes(n, block.data());
  }
}
