// Setting and comparing the shared context payload.
#include "videotools/core/VDContainerContext.h"

VDContainerContext& VDContainerContext::operator=(const VDContainerContextData& data) {
  payload.reset(data.clone());
  return *this;
}

bool VDContainerContext::operator==(const VDContainerContext& other) const {
  if (payload == other.payload) return true;
  if (getType() != other.getType()) return false;
  if (payload == nullptr) return true;
  return payload->equals(*other.payload);
}
