#pragma once

#include <list>

#include "videotools/containers/DataChange32.h"
#include "videotools/containers/VDFilterQT.h"
#include "videotools/core/VDLogging.h"

class VDFileStream;

// Rewrites in place the timing of a movie's video tracks to a standard frame
// rate: the media header's time scale and duration and every sample
// duration of the time-to-sample table, and, counted in whole frames, the
// composition offsets and edit list media times, which are in the same time
// scale. Nothing is written before the whole file has been walked and every
// patched field has been checked.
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
  // A normalised track's fields kept in its old time scale, rescaled after the walk.
  struct Rescale {
    double oldFrameTicks;  // mean sample duration before
    uint32_t newFrameTicks;
    uint64_t cttsPosition = 0, cttsSize = 0;
    uint64_t edtsPosition = 0, edtsSize = 0;
  };
  void queueRescale(const Rescale& track);
  uint32_t rescaled(int64_t ticks, const Rescale& track) const;

  VDByteStream* file;
  VDFilterQT* reader;
  std::list<DataChange32*> patches;
  std::list<Rescale> rescales;
};
