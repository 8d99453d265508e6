#pragma once

#include "videotools/core/VDByteStream.h"

// Base of the readers that take one kind of unit (transport packets, atoms,
// NAL units, audio frames) out of a byte stream.
class VDFilter : public VDLogging {
 public:
  VDFilter(VDByteStream* source, VDLogger* logger) : VDLogging(logger), source(source) {}
  ~VDFilter() override = default;

  virtual unsigned long long getStreamLength() { return source->getStreamLength(); }

  VDByteStream* source;  // not owned
};
