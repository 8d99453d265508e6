#include "videotools/core/VDMTSContext.h"

bool VDMTSContext::equals(const VDContainerContextData& other) const {
  if (other.getType() != kType) return false;
  return static_cast<const VDMTSContext&>(other).tag == tag;
}
