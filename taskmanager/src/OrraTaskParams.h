#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Kinds of a serialised parameter record.
enum ParamKind : uint8_t { PARAM_INT = 0, PARAM_DOUBLE = 1, PARAM_STRING = 2, PARAM_STRUCTURE = 3 };

// The named, typed values a task carries: inputs from the application and
// results left by the body or a helper. Each kind is a namespace of its own.
// Getters never create entries. The set has no lock: its owner guards it.
class OrraTaskParams {
 public:
  // What one serialised record can carry: a name byte count including its NUL,
  // a 16-bit value length.
  static constexpr size_t kMaxNameBytes = 254;
  static constexpr size_t kMaxValueBytes = 65535;

  OrraTaskParams() = default;
  OrraTaskParams(const OrraTaskParams&) = default;
  OrraTaskParams& operator=(const OrraTaskParams&) = default;
  virtual ~OrraTaskParams() = default;

  void setInt(const char* name, int32_t value);
  void setDouble(const char* name, double value);
  // An existing string of that name keeps its value.
  void setString(const char* name, const char* value);
  void setString(const std::string& name, const std::string& value) { setString(name.c_str(), value.c_str()); }
  void setPointer(const char* name, void* value);
  void setStructure(const char* name, int32_t size, const void* bytes);
  void setStructure(const std::string& name, int32_t size, const void* bytes) {
    setStructure(name.c_str(), size, bytes);
  }

  int32_t getInt(const char* name) const;
  int32_t getInt(const std::string& name) const { return getInt(name.c_str()); }
  double getDouble(const char* name) const;
  double getDouble(const std::string& name) const { return getDouble(name.c_str()); }
  // Empty when the name is missing.
  std::string getString(const char* name) const;
  std::string getString(const std::string& name) const { return getString(name.c_str()); }
  void* getPointer(const char* name) const;
  void* getPointer(const std::string& name) const { return getPointer(name.c_str()); }
  int32_t getStructureSize(const char* name) const;
  // The stored copy, valid until the entry is replaced or the set destroyed; null when missing.
  const uint8_t* getStructureData(const char* name) const;

  // True for an int, double, string or structure; pointers are not looked at.
  bool exists(const char* name) const;
  bool exists(const std::string& name) const { return exists(name.c_str()); }

  // Adds other's entries this set lacks in that kind; structures replace.
  void merge(const OrraTaskParams& other);

  // Never below the bytes serialise() writes.
  uint32_t getSerialisedSize() const { return sizeEstimate; }

  // Writes the records (ints, doubles, strings, structures, each by name) and
  // returns the byte count. Raises OrraException for what a record cannot
  // carry and when the records would exceed capacity.
  size_t serialise(uint8_t* buffer, size_t capacity) const;
  // Reads records into the set; stops at a record that does not fit, skips
  // unknown kinds and values of the wrong size.
  void deserialise(const uint8_t* bytes, size_t length);

  std::string describe() const { return "Not Implemented"; }

 private:
  void grow(size_t bytes);

  uint32_t sizeEstimate = 0;
  std::map<std::string, int32_t> ints;
  std::map<std::string, std::string> strings;
  std::map<std::string, double> doubles;
  std::map<std::string, void*> pointers;
  std::map<std::string, std::vector<uint8_t>> structures;
};
