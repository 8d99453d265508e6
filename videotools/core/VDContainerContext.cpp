// Setting and comparing the shared context payload.
#include "videotools/core/VDContainerContext.h"

VDContainerContext& VDContainerContext::operator=(const VDContainerContextData& data) {
  // A clone is stored, so the caller keeps data; earlier copies of this context keep sharing the
  // old payload.
  payload.reset(data.clone());
  return *this;
}

bool VDContainerContext::equalPayloads(const VDContainerContext& other) const {
  if (getType() != other.getType()) return false;
  // The types are equal at this point, so a null payload here means the other is empty too.
  if (payload == nullptr) return true;
  return payload->equals(*other.payload);
}
