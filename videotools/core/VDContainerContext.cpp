// Copying, moving and clearing the one context payload a context owns.
#include "videotools/core/VDContainerContext.h"

VDContainerContext::VDContainerContext(const VDContainerContext& other)
    : payload(other.payload ? other.payload->clone() : nullptr) {}

VDContainerContext::~VDContainerContext() { delete payload; }

VDContainerContext& VDContainerContext::operator=(const VDContainerContext& other) {
  if (this == &other) return *this;
  VDContainerContextData* copy = other.payload ? other.payload->clone() : nullptr;
  delete payload;
  payload = copy;
  return *this;
}

VDContainerContext& VDContainerContext::operator=(VDContainerContext&& other) noexcept {
  if (this == &other) return *this;
  delete payload;
  payload = other.payload;
  other.payload = nullptr;
  return *this;
}

VDContainerContext& VDContainerContext::operator=(const VDContainerContextData& data) {
  VDContainerContextData* copy = data.clone();
  delete payload;
  payload = copy;
  return *this;
}

void VDContainerContext::clear() {
  delete payload;
  payload = nullptr;
}

int VDContainerContext::getType() const { return payload ? payload->getType() : 0; }

bool VDContainerContext::operator==(const VDContainerContext& other) const {
  if (getType() != other.getType()) return false;
  if (payload == nullptr) return true;
  return payload->equals(*other.payload);
}
