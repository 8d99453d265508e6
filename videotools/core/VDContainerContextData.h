#pragma once

// The payload of a container context: where in the container some stream
// data came from.
class VDContainerContextData {
 public:
  virtual ~VDContainerContextData() = default;
  // A type code, never 0.
  virtual int getType() const = 0;
  // Called only with a payload of the same type.
  virtual bool equals(const VDContainerContextData& other) const = 0;
  virtual VDContainerContextData* clone() const = 0;
};
