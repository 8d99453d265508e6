#pragma once

#include <cstdio>

#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDStreamProcessor.h"

class VDContainer;

// What the audio stream-information processors share: the container, the
// caller's description, and the filter made in begin(), which also sets the
// description's defaults for the codec. The subclass reads the first packet.
template <class Filter>
class AudioInfoProcessorBase : public VDStreamProcessor {
 public:
  ~AudioInfoProcessorBase() override { delete filter; }

  void begin() override {
    delete filter;
    filter = new Filter(input);
    desc->channels = 2;
    desc->sampleRate = 0;
    std::snprintf(desc->codecName, sizeof desc->codecName, "%s", codecName);
    std::snprintf(desc->typeText, sizeof desc->typeText, "%s", "Audio");
    desc->codecId = codecId;
  }

 protected:
  AudioInfoProcessorBase(VDContainer* c, VDAudioDesc* d, VDLogger* logger, const char* name, int id)
      : VDStreamProcessor(logger), container(c), desc(d), codecName(name), codecId(id) {}
  AudioInfoProcessorBase(const AudioInfoProcessorBase&) = delete;
  AudioInfoProcessorBase& operator=(const AudioInfoProcessorBase&) = delete;

  VDContainer* container;
  VDAudioDesc* desc;
  Filter* filter = nullptr;

 private:
  const char* codecName;
  int codecId;
};
