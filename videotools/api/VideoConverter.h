#pragma once

#include <cstdint>

#include "videotools/core/VDLogging.h"

class VDPipeFile;
class VDByteStreamOut;
class VDExtractionThread;

// Converts a transport stream or QuickTime/MP4 clip into an M2TS stream: its
// first video stream (H.264) and first audio stream (AC-3, or HDMV LPCM made
// from PCM, ADPCM or LPCM) are extracted into two files beside the clip
// (".mpv" and ".mpa" or ".lpcm"), which are then multiplexed into the output.
// Runs on the calling thread, with one extraction thread of its own.
class VideoConverter : public VDLogging {
 public:
  static constexpr int kNameSize = 512;
  // The pipes are copied into the intermediate files this much at a time.
  static constexpr int kCopyBlock = 64 * 1024;
  // How long the copy waits for either pipe before it looks at the extraction
  // thread and the abort flags again.
  static constexpr int kIdleWaitMs = 10;

  // Names of 512 characters or more are refused ("File Name Too Long"):
  // cutting one would name another file.
  VideoConverter(const char* inputName, const char* outputName, VDLogger* logger);
  ~VideoConverter() override = default;
  VideoConverter(const VideoConverter&) = delete;
  VideoConverter& operator=(const VideoConverter&) = delete;

  // Writes the output or throws VideoConverterException. A failed, aborted
  // or refused run leaves no output file and no partial intermediate file.
  void convert();

  int getInputType() const { return inputType; }

 private:
  void drainPipes(VDPipeFile& videoPipe, VDByteStreamOut& videoFile, VDPipeFile& audioPipe,
                  VDByteStreamOut& audioFile, VDExtractionThread& thread);

  int32_t inputType;
  char inputFileName[kNameSize];
  char outputFileName[kNameSize];
};
