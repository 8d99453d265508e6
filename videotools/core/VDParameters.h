#pragma once

#include <map>
#include <string>

#include "videotools/core/VDParameter.h"

// Named options, found by the characters of the name.
class VDParameters {
 public:
  VDParameters() = default;
  virtual ~VDParameters();
  VDParameters(const VDParameters&) = delete;
  VDParameters& operator=(const VDParameters&) = delete;

  void setBool(const char* name, bool value);
  void setInt(const char* name, int value);
  void setString(const char* name, const char* text);
  // The default when nothing is registered under the name; a parameter of
  // another type raises VDException "Parameter type mismatch".
  bool getBool(const char* name, bool dflt) const;
  int getInt(const char* name, int dflt) const;
  const char* getString(const char* name, const char* dflt) const;

 private:
  const VDParameter* find(const char* name) const;
  std::map<std::string, VDParameter*> parameters;
};
