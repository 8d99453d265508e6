#pragma once

#include "videotools/core/VDContainerContextData.h"

// A value that owns at most one context payload; copies clone it.
class VDContainerContext {
 public:
  VDContainerContext() = default;
  VDContainerContext(const VDContainerContext& other);
  VDContainerContext(VDContainerContext&& other) noexcept : payload(other.payload) {
    other.payload = nullptr;
  }
  ~VDContainerContext();

  VDContainerContext& operator=(const VDContainerContext& other);
  VDContainerContext& operator=(VDContainerContext&& other) noexcept;
  VDContainerContext& operator=(const VDContainerContextData& data);

  void clear();
  // The payload's type; 0 when empty.
  int getType() const;
  // Equal when both are empty, or the types agree and the payloads say so.
  bool operator==(const VDContainerContext& other) const;

  // The payload, or null; stays the context's.
  const VDContainerContextData* getData() const { return payload; }

 private:
  VDContainerContextData* payload = nullptr;
};
