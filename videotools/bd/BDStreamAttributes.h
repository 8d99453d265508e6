#pragma once

#include <cstdint>
#include <memory>

class VDLogging;
class VDWriter;

// Coding description of one elementary stream. It has two forms on disc: 4
// bytes inside a play item's stream table and 20 bytes inside a clip's
// program info.
class BDStreamAttributes {
 public:
  static constexpr int kShortSize = 4;
  static constexpr int kProgramSize = 20;

  BDStreamAttributes() = default;
  virtual ~BDStreamAttributes() = default;

  virtual void readAttributes(const unsigned char* bytes) = 0;
  virtual void writeAttributes(unsigned char* bytes) = 0;
  virtual void readProgramAttributes(const unsigned char* bytes) = 0;
  virtual void writeProgramAttributes(unsigned char* bytes) = 0;
  virtual void writeProgramAttributes(VDWriter& writer) = 0;
  virtual void logDetails(const VDLogging& logging) const;
  virtual std::unique_ptr<BDStreamAttributes> clone() const = 0;

  // Takes the other's coding type and content through the program form.
  BDStreamAttributes& copyFrom(BDStreamAttributes& other);

  // The record for a coding type, empty.
  static std::unique_ptr<BDStreamAttributes> create(uint32_t codingType);

  uint32_t codingType = 0;

 protected:
  BDStreamAttributes(const BDStreamAttributes&) = default;
  BDStreamAttributes& operator=(const BDStreamAttributes&) = default;

  // The program form, written as 20 bytes at the writer's position.
  void writeProgramBytes(VDWriter& writer);
  template <class T>
  std::unique_ptr<BDStreamAttributes> cloneAs() const {
    auto copy = std::make_unique<T>();
    copy->copyFrom(const_cast<BDStreamAttributes&>(*this));
    return copy;
  }
};
