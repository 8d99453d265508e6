// The registry of helper executables by process type.
#include "taskmanager/src/ProcessRegistry.h"

#include "taskmanager/src/HelperLaunch.h"

namespace {

struct Registry {
  std::mutex lock;
  std::map<int, ProcessRegistry::Entry> entries;
};

Registry& registry() {
  static Registry* r = new Registry();  // read by helper threads until the process ends
  return *r;
}

}  // namespace

void ProcessRegistry::set(int type, const std::string& path, int port) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // Replaces any earlier entry for the type.
  r.entries[type] = Entry{path, port};
}

bool ProcessRegistry::find(int type, Entry& entry) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.entries.find(type);
  if (it == r.entries.end()) return false;
  // Copies the entry out under the lock, so a later set leaves the caller's copy unchanged.
  entry = it->second;
  return true;
}

void setProcessPath(int type, const char* path, int port, bool start) {
  // A null path is registered as empty and launches nothing; the entry is stored before any
  // launch.
  ProcessRegistry::set(type, path ? path : "", port);
  if (start && path) launchWithSystem(path, port);
}
