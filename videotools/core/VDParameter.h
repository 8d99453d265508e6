#pragma once

#include <cstdint>

// One named option of an analyser. It keeps the type of its first value.
class VDParameter {
 public:
  static constexpr int kNameSize = 28;
  static constexpr int kStringSize = 100;
  enum Type { None = 0, String = 1, Int = 2, Bool = 3 };

  VDParameter(const char* name, bool value);
  VDParameter(const char* name, int value);
  VDParameter(const char* name, const char* text);
  virtual ~VDParameter();
  VDParameter(const VDParameter&) = delete;
  VDParameter& operator=(const VDParameter&) = delete;

  // A value of another type than the first raises VDException
  // "Parameter type mismatch"; strings are cut to 99 characters.
  void setBool(bool value);
  void setInt(int value);
  void setString(const char* text);
  bool getBool() const;
  int getInt() const;
  const char* getString() const;

  char name[kNameSize];
  int32_t type = None;
  void* value = nullptr;

 private:
  void take(Type wanted);
  void expect(Type wanted) const;
};
