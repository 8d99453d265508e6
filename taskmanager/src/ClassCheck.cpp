// The registry of live helper clients and readers, logging any use of one that is gone.
#include "taskmanager/src/ClassCheck.h"

#include <cstdint>

#include "taskmanager/src/NSLogger.h"

ClassCheck::ClassCheck() : VDLogging(getNSLogger()) {}

void ClassCheck::banner(const char* what, const void* object) {
  log("************************************************");
  // The address is cut to 32 bits for display, so two objects can print alike.
  log("** %s 0x%X **", what, static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)));
  log("************************************************");
}

// A duplicate add leaves the set unchanged and only logs a banner.
void ClassCheck::add(const void* object) {
  bool added;
  {
    // Only the set access is locked, and every banner is logged after the lock is released.
    std::lock_guard<std::mutex> hold(lock);
    added = objects.insert(object).second;
  }
  if (!added) banner("Add:: Object already added", object);
}

bool ClassCheck::check(const void* object) {
  bool present;
  {
    std::lock_guard<std::mutex> hold(lock);
    present = objects.count(object) != 0;
  }
  if (!present) banner("Check:: Object not found", object);
  return present;
}

void ClassCheck::remove(const void* object) {
  bool erased;
  {
    std::lock_guard<std::mutex> hold(lock);
    erased = objects.erase(object) != 0;
  }
  if (!erased) banner("Remove:: Object not found", object);
}

ClassCheck& gClassCheck() {
  // Never deleted, so readers that are destroyed late at exit still find the registry alive.
  static ClassCheck* instance = new ClassCheck();  // used by readers until the process ends
  return *instance;
}
