#pragma once

#include <mutex>
#include <set>

#include "videotools/core/VDLogging.h"

// The live helper clients and their readers, so misuse of a destroyed one is
// logged. A failed check is only logged; callers go on.
class ClassCheck : public VDLogging {
 public:
  ClassCheck();

  void add(const void* object);
  bool check(const void* object);
  void remove(const void* object);

 private:
  void banner(const char* what, const void* object);

  std::mutex lock;
  std::set<const void*> objects;
};

ClassCheck& gClassCheck();
