#pragma once

#include "videotools/core/VDLogging.h"
#include "videotools/core/VDVideoInfo.h"

struct AVFormatContext;

// A movie of a kind the toolkit does not read (Motion-JPEG AVI and the like),
// opened through libavformat. Failures raise VDException with a fixed text.
class AvMovieReader : public VDLogging {
 public:
  AvMovieReader(const char* fileName, VDLogger* logger);
  ~AvMovieReader() override;
  AvMovieReader(const AvMovieReader&) = delete;
  AvMovieReader& operator=(const AvMovieReader&) = delete;

  // The media information record, filled as the toolkit fills it for its own kinds.
  void readInfo(VDVideoInfo& info);
  // Writes a poster or filmstrip under the names and frame rules of the
  // toolkit's own filmstrips; returns how many images were written.
  int writeImages(const char* imageName, int width, int height, int intervalMs, int count);

 private:
  int videoStream() const;

  AVFormatContext* format = nullptr;
};
