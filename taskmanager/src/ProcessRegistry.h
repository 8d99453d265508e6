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

// Registers the helper of a type. Launching at once (start) belongs to the
// helper table, which launches on demand; start is not acted on here.
void setProcessPath(int type, const char* path, int port, bool start);
