#pragma once

#include <map>
#include <mutex>
#include <string>

// The helper executables by process type: path and TCP port.
class ProcessRegistry {
 public:
  struct Entry {
    std::string path;
    int port = 0;
  };

  static void set(int type, const std::string& path, int port);
  // False when the type has no entry.
  static bool find(int type, Entry& entry);
};

// Registers the helper of a type; with start, also launches it at once.
void setProcessPath(int type, const char* path, int port, bool start);
