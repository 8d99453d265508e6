// The table of live flat-interface handles, shared by every thread.
#include "videotools/flat/FlatHandles.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<const void*, FlatHandles::Kind> live;
};

// Never destroyed: a caller's exit handlers may still destroy their handles.
Table& table() {
  static Table* const shared = new Table;
  return *shared;
}

}  // namespace

void FlatHandles::add(const void* handle, Kind kind) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.live[handle] = kind;
}

bool FlatHandles::has(const void* handle, Kind kind) {
  if (handle == nullptr) return false;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto found = t.live.find(handle);
  return found != t.live.end() && found->second == kind;
}

bool FlatHandles::remove(const void* handle, Kind kind) {
  if (handle == nullptr) return false;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto found = t.live.find(handle);
  if (found == t.live.end() || found->second != kind) return false;
  t.live.erase(found);
  return true;
}
