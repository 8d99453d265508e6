#pragma once

#include <list>

#include "videotools/containers/DataChange32.h"
#include "videotools/containers/VDFilterQT.h"
#include "videotools/core/VDLogging.h"

class VDFileStream;

// Rewrites in place the timing of a movie's video tracks to a standard frame
// rate: the media header's time scale and duration and every sample
// duration of the time-to-sample table. Nothing is written before the whole
// file has been walked and every patched field has been checked.
class NormaliseQT : public VDLogging {
 public:
  NormaliseQT(VDByteStream* file, VDLogger* logger);
  ~NormaliseQT() override;
  NormaliseQT(const NormaliseQT&) = delete;
  NormaliseQT& operator=(const NormaliseQT&) = delete;

  // fps 0 measures each video track's rate from its own tables.
  virtual void normalise(double fps);

  struct Band {
    uint32_t timeScale;
    uint32_t sampleDuration;
    uint32_t durationFactor;
  };
  static Band bandFor(double fps);

 private:
  VDByteStream* file;
  VDFilterQT* reader;
  std::list<DataChange32*> patches;
};
