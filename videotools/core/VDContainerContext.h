#pragma once

#include <memory>

#include "videotools/core/VDContainerContextData.h"

// A value that holds at most one context payload. A payload never changes
// once made, so copies share it: a demultiplexer hands a copy out with every
// packet, and a copy must not cost an allocation.
class VDContainerContext {
 public:
  VDContainerContext() = default;

  VDContainerContext& operator=(const VDContainerContextData& data);

  void clear() { payload.reset(); }
  // The payload's type; 0 when empty.
  int getType() const { return payload ? payload->getType() : 0; }
  // Equal when both are empty, or the types agree and the payloads say so.
  // Copies of one context, the usual case, compare at once.
  bool operator==(const VDContainerContext& other) const {
    return payload == other.payload || equalPayloads(other);
  }

  // The payload, or null; lives as long as a context holds it.
  const VDContainerContextData* getData() const { return payload.get(); }

 private:
  bool equalPayloads(const VDContainerContext& other) const;

  std::shared_ptr<const VDContainerContextData> payload;
};
