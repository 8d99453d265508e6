// The named options of an analyser: set, find and read by name.
#include "videotools/core/VDParameters.h"

// The map owns the parameters it points at, so they are freed here.
VDParameters::~VDParameters() {
  for (auto& entry : parameters) delete entry.second;
}

const VDParameter* VDParameters::find(const char* name) const {
  auto it = parameters.find(name ? name : "");
  return it == parameters.end() ? nullptr : it->second;
}

// operator[] inserts a null slot for a new name, so the first set creates the parameter with this
// type and later sets go through its type check; a null name is filed under the empty name.
void VDParameters::setBool(const char* name, bool value) {
  VDParameter*& slot = parameters[name ? name : ""];
  if (slot) {
    slot->setBool(value);
  } else {
    slot = new VDParameter(name, value);
  }
}

void VDParameters::setInt(const char* name, int value) {
  VDParameter*& slot = parameters[name ? name : ""];
  if (slot) {
    slot->setInt(value);
  } else {
    slot = new VDParameter(name, value);
  }
}

void VDParameters::setString(const char* name, const char* text) {
  VDParameter*& slot = parameters[name ? name : ""];
  if (slot) {
    slot->setString(text);
  } else {
    slot = new VDParameter(name, text);
  }
}

// Only a missing name yields the default; a parameter of another type throws rather than falling
// back.
bool VDParameters::getBool(const char* name, bool dflt) const {
  const VDParameter* p = find(name);
  return p ? p->getBool() : dflt;
}

int VDParameters::getInt(const char* name, int dflt) const {
  const VDParameter* p = find(name);
  return p ? p->getInt() : dflt;
}

const char* VDParameters::getString(const char* name, const char* dflt) const {
  const VDParameter* p = find(name);
  return p ? p->getString() : dflt;
}
