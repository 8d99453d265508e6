// One named analyser option holding a bool, an int or a string, fixed by its first value.
#include "videotools/core/VDParameter.h"

#include <cstdio>
#include <cstring>

#include "videotools/core/VDException.h"

// Each constructor copies the name through snprintf, so a null name becomes empty and a longer one
// is cut to kNameSize - 1 characters; the first setter then fixes the type.
VDParameter::VDParameter(const char* n, bool v) {
  std::snprintf(name, sizeof(name), "%s", n ? n : "");
  setBool(v);
}

VDParameter::VDParameter(const char* n, int v) {
  std::snprintf(name, sizeof(name), "%s", n ? n : "");
  setInt(v);
}

VDParameter::VDParameter(const char* n, const char* text) {
  std::snprintf(name, sizeof(name), "%s", n ? n : "");
  setString(text);
}

// Frees value as the type it was allocated as; a parameter still of type None holds nothing to
// free.
VDParameter::~VDParameter() {
  switch (type) {
    case String: delete[] static_cast<char*>(value); break;
    case Int: delete static_cast<int32_t*>(value); break;
    case Bool: delete static_cast<bool*>(value); break;
    default: break;
  }
}

// Allocates zeroed storage only while the type is still None; after that the type is fixed, and
// expect throws when a later setter asks for another type, so value is never reallocated.
void VDParameter::take(Type wanted) {
  if (type == None) {
    switch (wanted) {
      case String: value = new char[kStringSize](); break;
      case Int: value = new int32_t(0); break;
      case Bool: value = new bool(false); break;
      default: return;
    }
    type = wanted;
  }
  expect(wanted);
}

void VDParameter::expect(Type wanted) const {
  if (type != wanted) throw VDException("Parameter type mismatch");
}

void VDParameter::setBool(bool v) {
  take(Bool);
  *static_cast<bool*>(value) = v;
}

void VDParameter::setInt(int v) {
  take(Int);
  *static_cast<int32_t*>(value) = v;
}

void VDParameter::setString(const char* text) {
  take(String);
  std::snprintf(static_cast<char*>(value), kStringSize, "%s", text ? text : "");
}

bool VDParameter::getBool() const {
  expect(Bool);
  return *static_cast<const bool*>(value);
}

int VDParameter::getInt() const {
  expect(Int);
  return *static_cast<const int32_t*>(value);
}

const char* VDParameter::getString() const {
  expect(String);
  return static_cast<const char*>(value);
}
