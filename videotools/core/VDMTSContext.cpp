// Two transport-stream contexts are equal when they name the same PES packet.
#include "videotools/core/VDMTSContext.h"

bool VDMTSContext::equals(const VDContainerContextData& other) const {
  if (other.getType() != kType) return false;
  return static_cast<const VDMTSContext&>(other).tag == tag;
}
