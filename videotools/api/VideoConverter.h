#pragma once

#include <cstdint>

#include "videotools/core/VDLogging.h"

// Converts a transport stream or QuickTime/MP4 clip into an M2TS stream: its
// first video stream (H.264) and first audio stream (AC-3, or HDMV LPCM made
// from PCM, ADPCM or LPCM) are extracted and multiplexed into the output in
// one pass, and written on the way into two files beside the clip (".mpv"
// and ".mpa" or ".lpcm").
// Runs on the calling thread, with one extraction thread of its own.
class VideoConverter : public VDLogging {
 public:
  static constexpr int kNameSize = 512;
  // Bytes the extraction gathers before they go to a pipe.
  static constexpr int kVideoBlock = 64 * 1024;
  static constexpr int kAudioBlock = 4 * 1024;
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
  int32_t inputType;
  char inputFileName[kNameSize];
  char outputFileName[kNameSize];
};
